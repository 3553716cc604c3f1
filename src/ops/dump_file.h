#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/file.h"

namespace zr {

enum class DumpMode {
    // The chosen file is emptied and written as the dump goes (the window's
    // save dialog has asked before replacing a file).
    InPlace,
    // The dump goes to a new file beside the chosen one, reaches the disk, and
    // takes the chosen name only when it is whole: until then the old file
    // stays. A dump that stops keeps what it read as NAME.part.
    ReplaceWhenComplete,
};

// The file one dump is written to.
class DumpFile {
public:
    DumpFile(std::string path, DumpMode mode) : path_(std::move(path)), mode_(mode) {}
    ~DumpFile();
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    // False when it cannot be made, with the system's reason in *cause; a
    // named pipe, a device or a folder at the chosen name is refused too.
    bool Open(std::string* cause);
    bool WriteAll(const void* src, std::size_t n) { return file_.WriteAll(src, n); }
    bool Truncate(std::uint64_t size) { return file_.Truncate(size); }
    // The dump is whole: closed and, when replacing, in place under its name.
    // False with the system's reason in *error when that failed; the bytes are
    // then kept as Stop keeps them (PartFile).
    bool Finish(std::uint64_t bytes, std::string* error);
    // The dump stopped after bytes: closed; when replacing, what was read is
    // kept as NAME.part (nothing when no byte was), whose name is returned.
    std::optional<std::string> Stop(std::uint64_t bytes);
    // The part file a failed Finish left, if any.
    const std::optional<std::string>& PartFile() const { return part_; }

private:
    std::string path_;
    DumpMode mode_;
    std::string temporary_;  // ReplaceWhenComplete: where the bytes go until Finish
    platform::File file_;
    std::optional<std::string> part_;
};

}  // namespace zr
