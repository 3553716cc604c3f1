#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dat/dump_lookup.h"

namespace zr {

// The verdict of the lists (dat/dump_lookup.h) as the command line says it:
//   "known good: NAME (from LIST)"             a longer sum agrees
//   "only the CRC32 checked: NAME (from LIST) has this size and CRC32 and gives no longer sum"
//   "listed as a bad dump: NAME (from LIST), status baddump"
//   "not a known dump: NAME (from LIST) has this size and CRC32 but another SHA-1"
//   "no match in N known dumps"
// each with ", its first N bytes" when a prefix of the file matched.
std::string VerdictLine(const KnownDumpVerdict& verdict);

// The entries whose sums could not be compared, one line each: "warning: ...".
std::vector<std::string> VerdictWarnings(const KnownDumpVerdict& verdict);

// --json's "known": {"entries": N (in all the lists), "result": "good" |
// "crc32-only" | "bad-dump" | "differs" | "none", "name", "dat", "status",
// "bytes" (the bytes that matched), "checked" and "agreed" (the sums:
// "crc32", "md5", "sha1", "sha256"), "differs" (the sum that disagrees),
// "warnings" (the lines of VerdictWarnings, when there are any)}; the
// entry's fields only when there is one.
nlohmann::ordered_json KnownDumpJson(const KnownDumpVerdict& verdict);

}  // namespace zr
