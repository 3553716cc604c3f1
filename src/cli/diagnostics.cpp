/*
 * Prefixes the program's name, adding no newline and escaping nothing.
 */
#include "cli/diagnostics.h"

namespace zr {

std::string Diagnostic(std::string_view text)
{
    return "zrcart: " + std::string(text);
}

}  // namespace zr
