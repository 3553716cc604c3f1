// zrcart-floor read|write BLOCKS FILE [--paced]
//
// The command line's floor (floor_loop.h): read makes FILE as a dump is made
// (a temporary file beside it, flushed to disk and renamed into place); write
// reads FILE block by block as an image. --paced waits at the link's pace.
// bench/run times it the way it times zrcart and gives each zrcart figure as a
// ratio to it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "floor_loop.h"

int main(int argc, char** argv)
{
    using namespace zr::bench::floor;
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--paced") != 0)) {
        std::fprintf(stderr, "usage: zrcart-floor read|write BLOCKS FILE [--paced]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::size_t blocks = std::strtoul(argv[2], nullptr, 10);
    const bool paced = argc == 5;
    if (mode == "read")
        return Dump(blocks, argv[3], paced);
    if (mode == "write")
        return Write(blocks, argv[3], paced);
    std::fprintf(stderr, "zrcart-floor: unknown mode %s\n", mode.c_str());
    return 2;
}
