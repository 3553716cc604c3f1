/*
 * Gathers the paths of the lists to read, the given ones first and then the folder's, and feeds
 * them one by one to a single KnownDumps. That order matters later: among equally good matches
 * Find keeps the entry loaded first, so a given list wins over one from the folder. A list that
 * fails is reported through say and skipped, and the result holds whatever did load.
 */
#include "dat/known_dump_lists.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/file_identity.h"
#include "platform/path.h"

namespace zr {

namespace {

bool IsListName(const std::filesystem::path& path)
{
    std::string ext = platform::Utf8FromPath(path.extension());
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".dat" || ext == ".xml";
}

std::vector<std::filesystem::path> ListsIn(const std::filesystem::path& folder)
{
    // A folder that is not there holds no lists; nothing to say.
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    // The error_code forms keep the walk itself from throwing; a failed step ends it with the
    // lists found so far.
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        if (IsListName(it->path()) && !it->is_directory(ec))
            found.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the load order, and with it the winner among
    // equal matches, the same on each run.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

LoadedKnownDumps LoadKnownDumps(const std::vector<std::string>& given,
                                const std::optional<std::filesystem::path>& folder,
                                const std::function<std::filesystem::path(const std::string&)>& resolve,
                                const std::function<void(const std::string&)>& say)
{
    LoadedKnownDumps loaded;
    std::vector<std::filesystem::path> paths;
    for (const auto& name : given)
        paths.push_back(resolve(name));
    // Paths below this index were given by the user; only their failures may set givenUnread.
    const std::size_t givenCount = paths.size();
    if (folder) {
        const auto found = ListsIn(*folder);
        paths.insert(paths.end(), found.begin(), found.end());
    }
    std::vector<std::string> read;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = platform::Utf8FromPath(paths[i]);
        const bool again = std::any_of(read.begin(), read.end(),
                                       [&name](const std::string& before) { return platform::SameExistingFile(before, name); });
        if (again)
            continue;
        if (std::string problem; !loaded.lists.LoadFile(paths[i], &problem)) {
            const std::string line = "list of known dumps " + problem;
            say(line);
            if (i < givenCount && loaded.givenUnread.empty())
                loaded.givenUnread = line;
            continue;
        }
        read.push_back(name);
    }
    return loaded;
}

}  // namespace zr
