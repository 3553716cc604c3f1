#include "ops/dump_file.h"

#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "core/hex.h"
#include "platform/path.h"

namespace zr {

namespace {

using Pending = DumpFile::Pending;

// Part files after the first taken name: NAME.1.part, NAME.2.part ...
constexpr int kPartNames = 100;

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

std::string FolderOf(const std::string& path)
{
    const std::filesystem::path folder = platform::PathFromUtf8(path).parent_path();
    return folder.empty() ? std::string(".") : platform::Utf8FromPath(folder);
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

// A new file beside path, touching nothing there; false with the system's reason.
bool MakeBeside(const std::string& path, Pending& pending, std::string* cause)
{
    pending.file = platform::File::CreateUnnamedIn(FolderOf(path));
    if (pending.file.IsOpen()) {
        // The name is only given at the end: one the system refuses (too long) is refused now.
        std::error_code ec;
        (void)std::filesystem::symlink_status(platform::PathFromUtf8(path), ec);
        if (!ec || ec == std::errc::no_such_file_or_directory) {
            pending.unnamed = true;
            return true;
        }
        pending.file = platform::File();
        if (cause)
            *cause = ec.message();
        return false;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pending.temporary = TemporaryNameBeside(path, random());
        pending.file = platform::File::CreateNewUntilKept(pending.temporary);
        if (pending.file.IsOpen())
            return true;
        // Read before anything else asks the system: that would change it.
        const bool taken = platform::NameTaken();
        if (cause)
            *cause = platform::LastErrorText();
        if (!taken)
            break;  // not a name taken: the folder refuses
    }
    pending.temporary.clear();
    return false;
}

void Discard(Pending& pending)
{
    if (pending.file.IsOpen())
        (void)pending.file.Close();
    if (!pending.temporary.empty())
        (void)platform::RemoveFile(std::exchange(pending.temporary, std::string()));
}

// Gives the pending file the name to (replacing a file there only with
// replace) and closes it. False, with the system's last error kept, when not.
bool Publish(Pending& pending, const std::string& to, bool replace)
{
    if (pending.unnamed) {
        if (!replace) {
            if (!pending.file.LinkAs(to))
                return false;
        } else {
            // A file with no name can only be linked where nothing is: a hidden name first.
            std::random_device random;
            bool linked = false;
            for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
                pending.temporary = TemporaryNameBeside(to, random());
                linked = pending.file.LinkAs(pending.temporary);
                if (!linked && !platform::NameTaken())
                    break;
            }
            if (!linked) {
                pending.temporary.clear();
                return false;
            }
            pending.unnamed = false;
        }
        (void)pending.file.Close();
        if (!replace) {
            pending.unnamed = false;
            return true;
        }
    } else if (pending.file.IsOpen() && !(pending.file.Keep() && pending.file.Close())) {
        return false;
    }
    if (!(replace ? platform::RenameOver(pending.temporary, to) : platform::RenameNoReplace(pending.temporary, to)))
        return false;
    pending.temporary.clear();
    return true;
}

// The pending file under stem + ".part", or the first of stem + ".1.part",
// ".2.part" ... that is free; nullopt (and nothing left) when none could be had.
std::optional<std::string> KeepAsPart(Pending& pending, const std::string& stem)
{
    for (int i = 0; i < kPartNames; ++i) {
        const std::string name = i == 0 ? stem + ".part" : stem + "." + std::to_string(i) + ".part";
        if (Publish(pending, name, false))
            return name;
        if (!platform::NameTaken())
            break;
    }
    Discard(pending);
    return std::nullopt;
}

}  // namespace

DumpFile::~DumpFile()
{
    if (file_.file.IsOpen() || !file_.temporary.empty())
        (void)Stop(0);
}

bool DumpFile::Open(std::string* cause)
{
    std::string error;
    if (mode_ == DumpMode::InPlace) {
        // Non-blocking, so that a named pipe without a reader cannot hold the window.
        file_.file = platform::File::Create(path_);
        if (!file_.file.IsOpen())
            error = platform::LastErrorText();
    } else {
        if (mode_ == DumpMode::ReplaceWhenComplete)
            path_ = ThroughLinks(path_);
        const platform::FileKind there = platform::KindOf(path_);
        if (there == platform::FileKind::Regular || there == platform::FileKind::Missing)
            (void)MakeBeside(path_, file_, &error);
    }
    if (file_.file.IsOpen() && file_.file.Kind() != platform::FileKind::Regular)
        file_.file = platform::File();
    if (!file_.file.IsOpen() && cause)
        *cause = error;
    return file_.file.IsOpen();
}

bool DumpFile::Finish(std::uint64_t bytes, std::string* error)
{
    bool done = false;
    if (mode_ == DumpMode::InPlace) {
        done = file_.file.Close();
    } else {
        done = file_.file.Sync() && Publish(file_, path_, mode_ == DumpMode::ReplaceWhenComplete);
        nameTaken_ = !done && platform::NameTaken();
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
    if (mode_ == DumpMode::InPlace) {
        if (file_.file.IsOpen())
            (void)file_.file.Close();
        return std::nullopt;
    }
    if (!file_.file.IsOpen() && file_.temporary.empty())
        return std::nullopt;
    if (bytes > 0)
        return KeepAsPart(file_, path_);
    Discard(file_);
    return std::nullopt;
}

std::optional<std::string> DumpFile::KeepAlso(const void* src, std::size_t n, std::string* error)
{
    Pending again;
    std::string cause;
    if (!MakeBeside(path_, again, &cause)) {
        if (error)
            *error = cause;
        return std::nullopt;
    }
    if (!again.file.WriteAll(src, n) || !again.file.Sync()) {
        if (error)
            *error = platform::LastErrorText();
        Discard(again);
        return std::nullopt;
    }
    auto kept = KeepAsPart(again, path_ + ".2");
    if (!kept && error)
        *error = platform::LastErrorText();
    return kept;
}

}  // namespace zr
