#include "ops/dump_file.h"

#include <filesystem>
#include <random>
#include <utility>

#include "core/hex.h"
#include "platform/path.h"

namespace zr {

namespace {

// A name beside path that is hidden where the platform hides dot files, and
// unique, so that two dumps to one name cannot write into one file.
std::string TemporaryNameBeside(const std::string& path, std::uint32_t salt)
{
    const std::filesystem::path target = platform::PathFromUtf8(path);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(salt), static_cast<std::uint8_t>(salt >> 8),
                                   static_cast<std::uint8_t>(salt >> 16), static_cast<std::uint8_t>(salt >> 24)};
    // Appended piece by piece: GCC 12's -O3 warns falsely on "." + std::string.
    std::string name(1, '.');
    name += platform::Utf8FromPath(target.filename());
    name += '.';
    name += HexOf(bytes, sizeof bytes);
    return platform::Utf8FromPath(target.parent_path() / platform::PathFromUtf8(name));
}

// The file a link at path leads to, so that replacing it replaces the file and keeps the link.
std::string ThroughLinks(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path p = platform::PathFromUtf8(path);
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec)))
        return path;
    const std::filesystem::path target = std::filesystem::weakly_canonical(p, ec);
    return ec ? path : platform::Utf8FromPath(target);
}

}  // namespace

DumpFile::~DumpFile()
{
    if (file_.IsOpen())
        (void)Stop(0);
}

bool DumpFile::Open(std::string* cause)
{
    if (mode_ == DumpMode::InPlace) {
        // Non-blocking, so that a named pipe without a reader cannot hold the window.
        file_ = platform::File::Create(path_);
    } else {
        path_ = ThroughLinks(path_);
        const platform::FileKind there = platform::KindOf(path_);
        if (there == platform::FileKind::Regular || there == platform::FileKind::Missing) {
            std::random_device random;
            for (int attempt = 0; attempt < 100 && !file_.IsOpen(); ++attempt) {
                temporary_ = TemporaryNameBeside(path_, random());
                file_ = platform::File::CreateNew(temporary_);
                if (!file_.IsOpen() && platform::KindOf(temporary_) == platform::FileKind::Missing)
                    break;  // not a name taken: the folder refuses
            }
        }
    }
    const std::string error = file_.IsOpen() ? std::string() : platform::LastErrorText();
    if (file_.IsOpen() && file_.Kind() != platform::FileKind::Regular)
        file_ = platform::File();
    if (!file_.IsOpen() && cause)
        *cause = error;
    return file_.IsOpen();
}

bool DumpFile::Finish(std::uint64_t bytes, std::string* error)
{
    bool done = false;
    if (mode_ == DumpMode::InPlace) {
        done = file_.Close();
    } else if (file_.Sync() && file_.Close() && platform::RenameOver(temporary_, path_)) {
        temporary_.clear();
        done = true;
    }
    if (!done) {
        if (error)
            *error = platform::LastErrorText();
        part_ = Stop(bytes);
    }
    return done;
}

std::optional<std::string> DumpFile::Stop(std::uint64_t bytes)
{
    if (file_.IsOpen())
        (void)file_.Close();
    if (mode_ == DumpMode::InPlace || temporary_.empty())
        return std::nullopt;
    const std::string temporary = std::exchange(temporary_, std::string());
    if (bytes > 0) {
        const std::string part = path_ + ".part";
        if (platform::RenameOver(temporary, part))
            return part;
    }
    (void)platform::RemoveFile(temporary);
    return std::nullopt;
}

}  // namespace zr
