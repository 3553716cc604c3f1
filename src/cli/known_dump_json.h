#pragma once

#include <nlohmann/json.hpp>

#include "cli/known_dump_check.h"

namespace zr {

// --json's "known": {"entries": N (in all the lists), "result": "good" | "differs" | "none",
// "name", "dat", "status", "bytes" (the bytes that matched), "differs" (the
// sum that disagrees)}; the entry's fields only when there is one.
nlohmann::ordered_json KnownDumpJson(const KnownDumpVerdict& verdict);

}  // namespace zr
