#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/usb_port.h"

namespace zr::test {

// One platform call the link made.
struct PortCall {
    enum class Op { List, Open, Read, Write, Close };
    Op op = Op::List;
    PipeHandle pipe = kInvalidPipe;  // Open: the handle it gave
    std::string path;                // Open
    std::size_t requested = 0;       // Read, Write
    TransferResult result;           // Read, Write
    std::vector<std::uint8_t> data;  // Write: the bytes offered; Read: the bytes that came
};

// A command as the cart saw it: the command byte, then its payload call.
struct CommandRecord {
    std::uint8_t command = 0;
    bool toCart = true;               // the payload was a Write
    std::size_t requested = 0;
    TransferResult result;
    std::vector<std::uint8_t> payload;
};

// Passes every call to another port and records it, so a test sees the exact
// transfers of an operation.
class RecordingPort final : public UsbPort {
public:
    explicit RecordingPort(UsbPort& inner) : inner_(inner) {}

    const std::vector<PortCall>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }
    // The calls read as commands: each 1-byte Write starts one, the next
    // Read or Write is its payload.
    std::vector<CommandRecord> Commands() const;
    // The payloads of every exchange with this command, in order.
    std::vector<std::vector<std::uint8_t>> PayloadsOf(std::uint8_t command) const;
    std::size_t TransferCalls() const;
    // The transfer calls of one whole block each (the payloads of the block commands).
    std::size_t BlockCalls() const;

    std::vector<std::string> ListInterfacePaths() override;
    PipeHandle Open(const std::string& path) override;
    TransferResult Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n) override;
    TransferResult Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n) override;
    void Close(PipeHandle pipe) override;
    PortError LastOpenError() const override { return inner_.LastOpenError(); }
    std::string LastErrorText() const override { return inner_.LastErrorText(); }
    void SetTimeout(std::chrono::milliseconds timeout) override { inner_.SetTimeout(timeout); }

private:
    UsbPort& inner_;
    std::vector<PortCall> calls_;
};

}  // namespace zr::test
