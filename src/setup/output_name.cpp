/*
 * Settles which file a dump goes to, without creating that file. ChooseDumpFile runs the whole
 * course: ResolveDumpName turns the command line's wishes and a default name into one absolute
 * path, and when the run's shared claims show that path as taken, it resolves again with the
 * cart's location in the default name. The result is then checked against the run's other files
 * and against the disk. A missing folder is made last, so a dump refused by those checks leaves no
 * new folder behind.
 */
#include "setup/output_name.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/path.h"

namespace zr {

namespace {

// Anything at path, a link that leads nowhere too.
bool AnythingAt(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(platform::PathFromUtf8(path), ec));
}

// Beyond this many dumps in one second (or of one name, numbered) the last name is taken and refused.
constexpr int kStampsPerSecond = 1000;

// suffix before name's extension: what follows the last dot, unless the dot starts the name.
std::string Suffixed(std::string_view name, const std::string& suffix)
{
    // With the suffix "_2", "a.tar.gz" gives "a.tar_2.gz" and ".zr" gives ".zr_2".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name) + suffix;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

}  // namespace

std::string StampedName(std::string_view name, const std::tm& local, int n)
{
    // A usual stamp is 18 characters; six int fields of up to 11 characters and four separators
    // make 70, so odd values in local still fit.
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string suffix = stamp;
    if (n > 1)
        suffix += "_" + std::to_string(n);
    return Suffixed(name, suffix);
}

std::string LocatedName(std::string_view name, std::string_view location)
{
    std::string suffix = " (";
    // Control characters are replaced too; "a/b" becomes " (a_b)", so a separator in the location
    // cannot add a folder level to the path.
    for (const char c : location)
        suffix += std::string_view("<>:\"/\\|?*").find(c) == std::string_view::npos && c >= ' ' ? c : '_';
    suffix += ')';
    // The extension is what follows the last dot, unless the dot starts the name.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name) + suffix;
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

bool DumpNameClaims::Claim(const std::string& path)
{
    // Looking and taking are one step under the lock, so of two threads bringing the same path
    // only one gets true.
    const std::lock_guard lock(mutex_);
    return taken_.insert(path).second;
}

DumpName ResolveDumpName(const DumpNaming& naming, std::string_view defaultName, const std::tm& local,
                         const std::function<bool(const std::string&)>& taken)
{
    const auto isTaken = taken ? taken : AnythingAt;
    const auto absolute = [&naming](const std::string& name) { return platform::AbsolutePath(name, naming.folder); };
    DumpName name;
    std::filesystem::path path;
    if (!naming.output) {
        path = platform::PathFromUtf8(absolute(std::string(defaultName)));
    } else {
        path = platform::PathFromUtf8(absolute(*naming.output));
        // Asked of the text as given: a folder that does not exist yet can be told only by its
        // trailing separator.
        const bool namesFolder = platform::EndsInSeparator(*naming.output);
        if (namesFolder || platform::KindOf(platform::Utf8FromPath(path)) == platform::FileKind::Folder) {
            if (namesFolder && platform::KindOf(platform::Utf8FromPath(path)) != platform::FileKind::Folder)
                name.folderToMake = platform::Utf8FromPath(path);
            path /= platform::PathFromUtf8(defaultName);
        }
    }
    if (naming.stamp) {
        const std::string plain = platform::Utf8FromPath(path.filename());
        // n = 1 tries the stamp alone, and numbers start at 2. Each try begins from plain, since
        // path itself changes in the loop.
        for (int n = 1; n <= kStampsPerSecond; ++n) {
            path.replace_filename(platform::PathFromUtf8(StampedName(plain, local, n)));
            if (!isTaken(platform::Utf8FromPath(path)))
                break;
        }
    } else if (naming.numbered) {
        const std::string plain = platform::Utf8FromPath(path.filename());
        // The bare name is tested first: with game.zr and game_2.zr there, the loop moves on to
        // game_3.zr and stops once that is free. Building on path instead of plain would give
        // game_2_3.zr.
        for (int n = 2; n <= kStampsPerSecond && isTaken(platform::Utf8FromPath(path)); ++n)
            path.replace_filename(platform::PathFromUtf8(Suffixed(plain, "_" + std::to_string(n))));
    }
    name.path = platform::Utf8FromPath(path);
    return name;
}

DumpChoice ChooseDumpFile(const DumpNaming& naming, std::string_view defaultName, const std::tm& local,
                          const RunFiles& files)
{
    DumpName name = ResolveDumpName(naming, defaultName, local);
    // Two carts of one game: the second one's name says where it is.
    if (naming.claims && !naming.claims->Claim(name.path)) {
        name = ResolveDumpName(naming, LocatedName(defaultName, naming.location), local);
        naming.claims->Claim(name.path);
    }
    DumpChoice choice;
    // Comes before the look at the disk and ignores force: --force lets a dump replace an existing
    // file, but not one that clashes with the run's own files.
    if (const auto clash = DumpClash(files, name.path)) {
        choice.refusal = name.path + " is " + *clash + "; nothing was written";
        choice.usage = true;
        return choice;
    }
    if (!naming.force && AnythingAt(name.path)) {
        choice.refusal = name.path + " already exists; nothing was written (add --force to replace it)";
        return choice;
    }
    if (name.folderToMake && !platform::MakeFolders(*name.folderToMake)) {
        choice.refusal = "cannot make the folder " + *name.folderToMake + " (" + platform::LastErrorText() + ")";
        return choice;
    }
    choice.path = name.path;
    return choice;
}

}  // namespace zr
