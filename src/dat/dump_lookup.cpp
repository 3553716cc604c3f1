#include "dat/dump_lookup.h"

#include <algorithm>
#include <cstring>

#include "core/game_size.h"

namespace zr {

DumpLookup::DumpLookup(const KnownDumps& lists, std::function<bool(std::uint64_t)> accept)
    : lists_(lists), accept_(std::move(accept))
{
    const auto& sizes = lists_.Sizes();
    // A size 0 entry is the empty dump's, asked before a byte is fed.
    if (!sizes.empty() && sizes.front() == 0) {
        AskAt(0);
        nextSize_ = 1;
    }
}

void DumpLookup::Update(const std::uint8_t* data, std::size_t n)
{
    const auto& sizes = lists_.Sizes();
    while (n > 0) {
        // Fed up to the next listed size at most, so that the sums can be taken there.
        std::size_t piece = n;
        if (nextSize_ < sizes.size())
            piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizes[nextSize_] - sums_.Length()));
        sums_.Update(data, piece);
        data += piece;
        n -= piece;
        if (nextSize_ < sizes.size() && sums_.Length() == sizes[nextSize_]) {
            AskAt(sizes[nextSize_]);
            ++nextSize_;
        }
    }
}

void DumpLookup::AskAt(std::uint64_t size)
{
    // The CRC32 alone first: the longer sums are finished only where it is listed.
    if (!lists_.Lists(size, sums_.Crc32()) || (accept_ && !accept_(size)))
        return;
    DumpMatch match = lists_.Find(size, sums_.Result());
    // Asked at growing sizes: a later match that says as much is the longer one.
    if (match.kind != DumpMatch::Kind::None && Rank(match) >= Rank(best_)) {
        best_ = std::move(match);
        bestBytes_ = size;
    }
}

KnownDumpVerdict DumpLookup::Verdict() const
{
    KnownDumpVerdict verdict;
    verdict.listed = lists_.Count();
    verdict.fileBytes = sums_.Length();
    verdict.match = best_;
    verdict.matchedBytes = best_.kind == DumpMatch::Kind::None ? 0 : bestBytes_;
    return verdict;
}

KnownDumpVerdict LookUpDump(const KnownDumps& lists, std::span<const std::uint8_t> dump)
{
    DumpLookup lookup(lists);
    lookup.Update(dump.data(), dump.size());
    return lookup.Verdict();
}

std::size_t GameSizeByLists(const KnownDumps& lists, std::span<const std::uint8_t> dump)
{
    // Only a prefix the whole dump repeats: what is cut off is copies of it, nothing lost.
    const auto repeats = [dump](std::uint64_t size) {
        const auto period = static_cast<std::size_t>(size);
        return period > 0 && std::memcmp(dump.data(), dump.data() + period, dump.size() - period) == 0;
    };
    DumpLookup lookup(lists, repeats);
    lookup.Update(dump.data(), dump.size());
    const KnownDumpVerdict verdict = lookup.Verdict();
    const auto kind = verdict.match.kind;
    if (kind != DumpMatch::Kind::None && kind != DumpMatch::Kind::Differs)
        return static_cast<std::size_t>(verdict.matchedBytes);
    return GameSize(dump);
}

}  // namespace zr
