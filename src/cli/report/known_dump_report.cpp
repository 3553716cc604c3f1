/*
 * Turns the verdict on a dump into the command line's sentence, its warning lines and the JSON
 * "known" object. All three read the same KnownDumpVerdict and change nothing, so they can be
 * called in any order; the JSON form reuses the warning lines so that both outputs word them
 * alike.
 */
#include "cli/report/known_dump_report.h"

namespace zr {

namespace {

std::string JsonSumName(const std::string& name)
{
    if (name == "CRC32")
        return "crc32";
    if (name == "MD5")
        return "md5";
    // Every name other than the three tested becomes sha256, so a new kind of sum needs its own
    // case here.
    return name == "SHA-1" ? "sha1" : "sha256";
}

nlohmann::ordered_json JsonSumNames(const std::vector<std::string>& names)
{
    auto out = nlohmann::ordered_json::array();
    for (const auto& name : names)
        out.push_back(JsonSumName(name));
    return out;
}

const char* ResultName(DumpMatch::Kind kind)
{
    switch (kind) {
    case DumpMatch::Kind::Good: return "good";
    case DumpMatch::Kind::CrcOnly: return "crc32-only";
    case DumpMatch::Kind::BadDump: return "bad-dump";
    case DumpMatch::Kind::Differs: return "differs";
    case DumpMatch::Kind::None: break;
    }
    return "none";
}

}  // namespace

std::string VerdictLine(const KnownDumpVerdict& verdict)
{
    const DumpMatch& m = verdict.match;
    // Must come first: the lines below dereference m.entry, which every other kind has to supply.
    if (m.kind == DumpMatch::Kind::None)
        return "no match in " + std::to_string(verdict.listed) + " known dumps";
    const std::string entry = m.entry->name + " (from " + m.entry->source + ")";
    // Said only for a prefix match: 512 matched bytes of a 1024-byte file add ", its first 512
    // bytes", while a match of the whole file adds nothing.
    const std::string of =
        verdict.matchedBytes < verdict.fileBytes ? ", its first " + std::to_string(verdict.matchedBytes) + " bytes" : "";
    switch (m.kind) {
    case DumpMatch::Kind::Good: {
        std::string line = "known good: " + entry;
        // An empty or "verified" status is the normal case and is left out; any other is shown
        // after the name.
        if (!m.entry->status.empty() && m.entry->status != "verified")
            line += ", status " + m.entry->status;
        return line + of;
    }
    case DumpMatch::Kind::CrcOnly:
        return "only the CRC32 checked: " + entry + " has this size and CRC32 and gives no longer sum" + of;
    case DumpMatch::Kind::BadDump:
        return "listed as a bad dump: " + entry + ", status " + m.entry->status +
               (m.ByLongerSum() ? "" : ", only its CRC32 checked") + of;
    case DumpMatch::Kind::Differs:
        return "not a known dump: " + entry + " has this size and CRC32 but another " + m.differing + of;
    case DumpMatch::Kind::None: break;
    }
    return {};
}

std::vector<std::string> VerdictWarnings(const KnownDumpVerdict& verdict)
{
    std::vector<std::string> lines;
    for (const auto& warning : verdict.match.warnings)
        lines.push_back("warning: " + warning);
    return lines;
}

nlohmann::ordered_json KnownDumpJson(const KnownDumpVerdict& verdict)
{
    const DumpMatch& m = verdict.match;
    nlohmann::ordered_json known = {{"entries", verdict.listed}, {"result", ResultName(m.kind)}};
    // Without an entry only entries and result are written, plus any warnings, which do not depend
    // on a match.
    if (m.entry) {
        known["name"] = m.entry->name;
        known["dat"] = m.entry->source;
        // An entry without a status gives null, so the key is there whenever an entry is.
        known["status"] = m.entry->status.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m.entry->status);
        known["bytes"] = verdict.matchedBytes;
        known["checked"] = JsonSumNames(m.checked);
        known["agreed"] = JsonSumNames(m.agreed);
        if (m.kind == DumpMatch::Kind::Differs)
            known["differs"] = m.differing;
    }
    if (!m.warnings.empty())
        known["warnings"] = VerdictWarnings(verdict);
    return known;
}

}  // namespace zr
