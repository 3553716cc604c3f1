#include "platform/file_name_rules.h"

namespace zr::platform {

// A name here is any bytes but '/' and NUL.
std::string_view InvalidFileNameCharacters()
{
    return {};
}

bool ReservedFileName(std::string_view)
{
    return false;
}

bool FileNameEndDropped(std::string_view)
{
    return false;
}

}  // namespace zr::platform
