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
    // The dump goes to a new file beside the chosen name, reaches the disk,
    // and takes the name only when it is whole and only if nothing is there
    // then: a file that appeared meanwhile is never replaced.
    NewFile,
    // As NewFile, but the whole dump replaces a file of the chosen name
    // (--force); until then the old file stays.
    ReplaceWhenComplete,
};

// The file one dump is written to. Outside InPlace, the bytes are in a file
// of their own until the end: where the system allows it one with no name
// (nothing is left if the process dies), else a hidden unique name beside.
// A dump that stops keeps what it read as NAME.part, or NAME.1.part,
// NAME.2.part ... when that is taken: a part file never replaces a file.
class DumpFile {
public:
    DumpFile(std::string path, DumpMode mode) : path_(std::move(path)), mode_(mode) {}
    ~DumpFile();
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    // False when it cannot be made, with the system's reason in *cause; a
    // named pipe, a device or a folder at the chosen name is refused too.
    bool Open(std::string* cause);
    bool WriteAll(const void* src, std::size_t n) { return file_.file.WriteAll(src, n); }
    bool Truncate(std::uint64_t size) { return file_.file.Truncate(size); }
    // The dump is whole: closed and in place under its name. False with the
    // system's reason in *error when that failed (NameTaken: a file took the
    // name meanwhile); the bytes are then kept as Stop keeps them (PartFile).
    bool Finish(std::uint64_t bytes, std::string* error);
    // The dump stopped after bytes: closed; outside InPlace what was read is
    // kept as a part file (none when no byte was), whose name is returned.
    std::optional<std::string> Stop(std::uint64_t bytes);
    // The part file a failed Finish left, if any.
    const std::optional<std::string>& PartFile() const { return part_; }
    // Whether Finish failed because the name was taken when the dump was whole.
    bool NameTaken() const { return nameTaken_; }
    // Another dump of the same memory kept beside a stopped one, as
    // NAME.2.part (NAME.2.1.part ... when taken); made as the dump is, so a
    // file that does not get whole is not left. Its name, or nullopt with the
    // reason in *error.
    std::optional<std::string> KeepAlso(const void* src, std::size_t n, std::string* error);

    // A file that takes its name at the end.
    struct Pending {
        platform::File file;
        bool unnamed = false;   // it has no name yet
        std::string temporary;  // else the hidden name it has until then
    };

private:
    std::string path_;
    DumpMode mode_;
    Pending file_;
    bool nameTaken_ = false;
    std::optional<std::string> part_;
};

}  // namespace zr
