// Lists of known dumps: loading a list of 100,000 entries (the largest the
// dumping projects publish for one system are a few tens of thousands), and
// one lookup, in the large list and in a small one: the same time, as the
// index promises.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_main.h"
#include "dat/known_dumps.h"
#include "figures.h"

namespace zr::bench {

namespace {

constexpr std::size_t kEntries = 100000;

// Zero-pads to at least `digits` lower-case hex digits; a 64-bit value needs at most 16, so the
// buffer has room for the terminator.
std::string Hex(std::uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// Derives entry i's sums from i alone, so List and LookupNs agree without sharing a table.
// Multiplying by an odd constant modulo 2^64 is one-to-one, so no two indices share a SHA-1 text:
// 16 mixed digits plus 24 fixed ones make its 40.
FileChecksums SumsOf(std::size_t i)
{
    const std::uint64_t mixed = i * 0x9E3779B97F4A7C15ull;
    return {Hex(static_cast<std::uint32_t>(mixed >> 17), 8), Hex(mixed, 16) + std::string(24, 'a'), {}};
}

// Cycles through twelve sizes, 2048 bytes to 4 MiB; i = 13 gives 2048 << 1 = 4096. Many entries
// therefore share a size, and the sums must tell them apart.
std::uint64_t SizeOf(std::size_t i)
{
    return 2048ull << (i % 12);
}

std::string List(std::size_t entries)
{
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management "
                       "Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">\n<datafile>\n"
                       "\t<header><name>bench</name></header>\n";
    for (std::size_t i = 0; i < entries; ++i) {
        const FileChecksums sums = SumsOf(i);
        text += "\t<game name=\"Game " + std::to_string(i) + " (World)\">\n\t\t<description>Game " +
                std::to_string(i) + "</description>\n\t\t<rom name=\"Game " + std::to_string(i) +
                " (World).zr\" size=\"" + std::to_string(SizeOf(i)) + "\" crc=\"" + sums.crc32 + "\" md5=\"" +
                std::string(32, '0') + "\" sha1=\"" + sums.sha1 + "\" status=\"verified\"/>\n\t</game>\n";
    }
    return text + "</datafile>\n";
}

// Nanoseconds per lookup, over many lookups of entries that are there.
double LookupNs(const KnownDumps& lists, std::size_t entries)
{
    constexpr std::size_t kLookups = 1000000;
    // Built before the clock starts, so formatting the hex texts is not charged to the lookups.
    std::vector<std::pair<std::uint64_t, FileChecksums>> probes;
    for (std::size_t i = 0; i < 1024; ++i) {
        // The stride shares no factor with 100000 or 10: the large list yields 1024 distinct,
        // scattered entries (i = 13 gives 102947 % 100000 = 2947), the small one repeats its ten.
        const std::size_t at = (i * 7919) % entries;
        probes.emplace_back(SizeOf(at), SumsOf(at));
    }
    std::size_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kLookups; ++i) {
        const auto& [size, sums] = probes[i % probes.size()];
        // Counting the hits uses every result and lets the check below reject a run with a miss.
        found += lists.Find(size, sums).kind == DumpMatch::Kind::Good;
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    if (found != kLookups)
        throw std::runtime_error("a lookup did not find its entry");
    return took.count() / kLookups;
}

}  // namespace

void RunDatFigures(const Settings& s)
{
    const std::filesystem::path path = std::filesystem::path(s.work) / "bench-100000.dat";
    // The temporary stream closes at the end of this statement, so the file is written out before
    // LoadFile opens it.
    std::ofstream(path, std::ios::binary) << List(kEntries);
    std::vector<double> loads, large, small;
    KnownDumps few;
    if (!few.LoadText(List(10), "small.dat", nullptr))
        throw std::runtime_error("the small list did not read");
    for (int run = 0; run < s.runs; ++run) {
        // A new object each run, so every timed load starts from an empty index.
        KnownDumps lists;
        std::string problem;
        const auto start = std::chrono::steady_clock::now();
        if (!lists.LoadFile(path, &problem))
            throw std::runtime_error(problem);
        loads.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (lists.Count() != kEntries)
            throw std::runtime_error("the list did not give every entry");
        large.push_back(LookupNs(lists, kEntries));
        small.push_back(LookupNs(few, 10));
    }
    std::filesystem::remove(path);
    // Wants filters only the printing; all three figures are measured regardless. The last number
    // is the target, here 1000 ms.
    if (s.Wants("dat-load-100000"))
        Emit({"dat-load-100000", Median(loads), "ms", -1, -1, 1000});
    if (s.Wants("dat-lookup-100000"))
        Emit({"dat-lookup-100000", Median(large), "ns", -1, -1, 1000});
    // No target: this row is there to compare with the large list's.
    if (s.Wants("dat-lookup-10"))
        Emit({"dat-lookup-10", Median(small), "ns", -1, -1, -1});
}

}  // namespace zr::bench
