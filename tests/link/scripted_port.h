#pragma once

// A UsbPort that plays a script and records every call, for driving the cart
// link without any device.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/log_sink.h"
#include "link/usb_port.h"

namespace zr::test {

class ScriptedPort final : public UsbPort {
public:
    enum class Kind { List, Open, Read, Write, Close };

    struct Call {
        Kind kind;
        std::string path;                 // Open: the path asked for
        PipeHandle pipe = kInvalidPipe;   // Read, Write, Close; Open: the handle given
        std::size_t size = 0;             // Read, Write: bytes asked for
        std::vector<std::uint8_t> data;   // Write: the bytes handed over
        const void* buffer = nullptr;     // Read, Write: the caller's buffer
    };

    struct Reply {
        bool ok = true;
        std::vector<std::uint8_t> data;  // delivered into the caller's buffer (Read)
        std::size_t bytes = 0;           // Write: bytes reported moved
        PortError error = PortError::None;
    };

    // --- the script ---
    std::vector<std::string> paths;   // what ListInterfacePaths returns
    std::set<std::string> openable;   // the pipe paths that open
    std::deque<Reply> readReplies;    // consumed one per Read; when empty, reads fill with readFill
    std::deque<Reply> writeReplies;   // consumed one per Write; when empty, writes succeed whole
    std::uint8_t readFill = 0xA5;

    // --- what happened ---
    std::vector<Call> calls;
    std::vector<std::uint8_t> lastWritten;

    // Opens of each path that have not been closed, and the most there ever were at once.
    int OpenNow(const std::string& path) const
    {
        return static_cast<int>(std::count_if(open_.begin(), open_.end(), [&](const auto& h) { return h.second == path; }));
    }
    int MostOpenAtOnce(const std::string& path) const
    {
        const auto it = mostOpen_.find(path);
        return it == mostOpen_.end() ? 0 : it->second;
    }
    std::size_t OpenHandles() const { return open_.size(); }

    std::vector<Call> CallsOf(Kind kind) const
    {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }
    const std::string* PathOf(PipeHandle pipe) const
    {
        const auto it = open_.find(pipe);
        return it == open_.end() ? nullptr : &it->second;
    }

    std::vector<std::string> ListInterfacePaths() override
    {
        calls.push_back({Kind::List, {}, kInvalidPipe, 0, {}, nullptr});
        return paths;
    }

    PipeHandle Open(const std::string& path) override
    {
        PipeHandle handle = kInvalidPipe;
        if (openable.count(path)) {
            handle = nextHandle_++;
            open_[handle] = path;
            mostOpen_[path] = std::max(mostOpen_[path], OpenNow(path));
            lastOpenError_ = PortError::None;
        } else {
            lastOpenError_ = PortError::NotFound;
        }
        calls.push_back({Kind::Open, path, handle, 0, {}, nullptr});
        return handle;
    }

    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override
    {
        calls.push_back({Kind::Read, {}, pipe, n, {}, dst});
        if (!open_.count(pipe))
            return {false, 0, PortError::Other};
        if (readReplies.empty()) {
            std::fill_n(dst, n, readFill);
            return {true, n, PortError::None};
        }
        Reply r = readReplies.front();
        readReplies.pop_front();
        const std::size_t moved = std::min(n, r.data.size());
        std::copy_n(r.data.begin(), moved, dst);
        return {r.ok, moved, r.error};
    }

    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override
    {
        calls.push_back({Kind::Write, {}, pipe, n, std::vector<std::uint8_t>(src, src + n), src});
        lastWritten.assign(src, src + n);
        if (!open_.count(pipe))
            return {false, 0, PortError::Other};
        if (writeReplies.empty())
            return {true, n, PortError::None};
        Reply r = writeReplies.front();
        writeReplies.pop_front();
        return {r.ok, r.bytes, r.error};
    }

    void Close(PipeHandle pipe) override
    {
        calls.push_back({Kind::Close, {}, pipe, 0, {}, nullptr});
        open_.erase(pipe);
    }

    PortError LastOpenError() const override { return lastOpenError_; }
    std::string LastErrorText() const override { return lastOpenError_ == PortError::None ? "" : "scripted"; }
    void SetTimeout(std::chrono::milliseconds timeout) override { timeout_ = timeout; }
    std::chrono::milliseconds Timeout() const { return timeout_; }

private:
    std::map<PipeHandle, std::string> open_;
    std::map<std::string, int> mostOpen_;
    PipeHandle nextHandle_ = 10;
    PortError lastOpenError_ = PortError::None;
    std::chrono::milliseconds timeout_ = kDefaultTransferTimeout;
};

// Collects the link's log lines.
class RecordingLog final : public LogSink {
public:
    void LogLine(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

}  // namespace zr::test
