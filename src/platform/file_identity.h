#pragma once

#include <string>

namespace zr::platform {

// Whether two paths name one existing file, by the platform's file identity;
// false when either cannot be looked at. SameFile is built on it.
bool SameExistingFile(const std::string& a, const std::string& b);

}  // namespace zr::platform
