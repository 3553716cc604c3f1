// What file.h promises alike on every platform, on top of each one's own part.
#include "platform/file.h"

#include <filesystem>
#include <system_error>

#include "platform/file_identity.h"
#include "platform/path.h"

namespace zr::platform {

namespace {

// Where a file not made yet will be: a link that points at nothing yet leads
// where it points, then the folders on the way are resolved.
std::filesystem::path PlaceOf(const std::string& name, std::error_code& ec)
{
    namespace fs = std::filesystem;
    fs::path place = fs::absolute(PathFromUtf8(name), ec);
    for (int hop = 0; !ec && hop < 40; ++hop) {
        std::error_code ignored;
        if (!fs::is_symlink(fs::symlink_status(place, ignored)))
            break;
        const fs::path target = fs::read_symlink(place, ignored);
        if (ignored)
            break;
        place = target.is_absolute() ? target : place.parent_path() / target;
    }
    return ec ? place : fs::weakly_canonical(place, ec);
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b)
{
    const bool hasA = KindOf(a) != FileKind::Missing;
    const bool hasB = KindOf(b) != FileKind::Missing;
    if (hasA || hasB)
        return hasA && hasB && SameExistingFile(a, b);
    std::error_code ea, eb;
    const auto placeA = PlaceOf(a, ea);
    const auto placeB = PlaceOf(b, eb);
    return !ea && !eb && placeA == placeB;
}

}  // namespace zr::platform
