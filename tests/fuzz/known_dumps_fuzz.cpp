// Lists of known dumps from any bytes: a list reads whole or not at all, says
// why when it does not, and every entry it gives is found again by its sums.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "dat/known_dumps.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zr::KnownDumps lists;
    // A list read before stays whole whatever the next one is.
    ZR_FUZZ_CHECK(lists.LoadText("<datafile><game name=\"g\"><rom size=\"4\" crc=\"0000000a\"/></game></datafile>",
                                 "first.dat", nullptr));
    std::string problem;
    const bool read = lists.LoadText(text, "fuzz.dat", &problem);
    ZR_FUZZ_CHECK(read == problem.empty());
    ZR_FUZZ_CHECK(read || lists.Count() == 1);
    const zr::DumpMatch first = lists.Find(4, {"0000000a", "", ""});
    // It gives only a CRC32: found, never known good.
    ZR_FUZZ_CHECK(first.kind == zr::DumpMatch::Kind::CrcOnly && first.entry->source == "first.dat");

    std::vector<zr::KnownDump> entries;
    if (read && zr::ParseLogiqxXml(text, "again.dat", entries).empty()) {
        ZR_FUZZ_CHECK(entries.size() + 1 == lists.Count());
        for (const auto& entry : entries) {
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(entry.crc32));
            const zr::DumpMatch match = lists.Find(entry.size, {crc, entry.sha1, entry.sha256, entry.md5});
            ZR_FUZZ_CHECK(match.entry && match.entry->size == entry.size && match.entry->crc32 == entry.crc32);
            ZR_FUZZ_CHECK(entry.sha1.empty() || entry.sha1.size() == 40);
            ZR_FUZZ_CHECK(match.kind != zr::DumpMatch::Kind::Good || match.ByLongerSum());
        }
    }
    return 0;
}
