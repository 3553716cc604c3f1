/*
 * Builds the dumps folder's path under the user's roaming application data, without creating it.
 */
#include "platform/data_folder.h"

#include <windows.h>
#include <shlobj.h>

namespace zr::platform {

std::optional<std::filesystem::path> KnownDumpsFolder()
{
    PWSTR roaming = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming))) {
        // The caller must free this buffer even when the call fails.
        CoTaskMemFree(roaming);
        return std::nullopt;
    }
    std::filesystem::path base(roaming);
    CoTaskMemFree(roaming);
    return base / L"zrcart" / L"dat";
}

}  // namespace zr::platform
