// What file.h promises alike on every platform, on top of each one's own part.
#include "platform/file.h"

#include <filesystem>
#include <system_error>

#include "platform/file_identity.h"
#include "platform/path.h"

namespace zr::platform {

bool SameFile(const std::string& a, const std::string& b)
{
    const bool hasA = KindOf(a) != FileKind::Missing;
    const bool hasB = KindOf(b) != FileKind::Missing;
    if (hasA || hasB)
        return hasA && hasB && SameExistingFile(a, b);
    std::error_code ea, eb;
    const auto placeA = std::filesystem::weakly_canonical(std::filesystem::absolute(PathFromUtf8(a), ea), ea);
    const auto placeB = std::filesystem::weakly_canonical(std::filesystem::absolute(PathFromUtf8(b), eb), eb);
    return !ea && !eb && placeA == placeB;
}

}  // namespace zr::platform
