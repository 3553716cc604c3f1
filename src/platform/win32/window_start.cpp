#include "platform/window_start.h"

namespace zr::platform {

// Files have no size limit that ends the process.
void IgnoreFileSizeLimit() {}

bool DisplayAvailable()
{
    return true;
}

}  // namespace zr::platform
