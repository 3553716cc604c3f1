#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/checksum.h"
#include "dat/known_dumps.h"

namespace zr {

// What the lists say of one dump: the best match of the whole dump and of
// each prefix of it at a size a list gives (a game shorter than the dump
// comes first in it, as Write repeats it through the memory).
struct KnownDumpVerdict {
    std::size_t listed = 0;          // entries in all the lists
    DumpMatch match;
    std::uint64_t matchedBytes = 0;  // all but None: the dump's first bytes that matched (all of them, or a prefix)
    std::uint64_t fileBytes = 0;
    // Known good: a longer sum agrees with an entry not listed as a bad dump.
    bool Good() const { return match.kind == DumpMatch::Kind::Good; }
};

// The lookup fed a dump in pieces, in constant memory: its sums run along,
// and at each size a list gives the entries of that size and CRC32 are asked.
class DumpLookup {
public:
    // Only the prefixes accept takes (by their size) are asked; every one when none is given.
    explicit DumpLookup(const KnownDumps& lists, std::function<bool(std::uint64_t)> accept = {});

    void Update(const std::uint8_t* data, std::size_t n);
    // The sums of everything fed.
    FileChecksums Sums() const { return sums_.Result(); }
    std::uint64_t Length() const { return sums_.Length(); }
    // Of everything fed: the match that says most (a longer sum over only a
    // CRC32, over a disagreement), the longer of two that say as much.
    KnownDumpVerdict Verdict() const;

private:
    void AskAt(std::uint64_t size);

    const KnownDumps& lists_;
    std::function<bool(std::uint64_t)> accept_;
    Checksums sums_;
    std::size_t nextSize_ = 0;  // into lists_.Sizes()
    DumpMatch best_;
    std::uint64_t bestBytes_ = 0;
};

// The verdict on a dump held in memory.
KnownDumpVerdict LookUpDump(const KnownDumps& lists, std::span<const std::uint8_t> dump);

// The bytes of a dump that are its game, for a read that keeps only the game:
// the size of a listed game the dump is whole or cut copies of (as Write
// fills the memory), when a list names one; else the smallest power of two
// it repeats (core/game_size.h).
std::size_t GameSizeByLists(const KnownDumps& lists, std::span<const std::uint8_t> dump);

}  // namespace zr
