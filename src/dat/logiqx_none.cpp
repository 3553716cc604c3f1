// A build without an XML library: lists of known dumps are refused, and
// everything else (identify's sums and game size) works as ever.
#include "dat/known_dumps.h"

namespace zr {

bool KnownDumpListsSupported()
{
    return false;
}

std::string ParseLogiqxXml(std::string_view, std::string_view, std::vector<KnownDump>&)
{
    return "this build of zrcart reads no lists of known dumps";
}

}  // namespace zr
