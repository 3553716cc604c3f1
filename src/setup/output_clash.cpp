/*
 * Finds out, before anything is written, whether an output would go over a file the run already
 * uses. Each check compares paths through platform::SameFile and returns words for the first clash
 * it meets, or nullopt. OutputClash covers the simulated carts' memory files and the trace;
 * TraceClash, DumpClash and LogClash build on it, while ImageClash makes its own comparisons.
 */
#include "setup/output_clash.h"

#include <vector>

#include "platform/file.h"
#include "platform/path.h"
#include "sim/sim_memories.h"

namespace zr {

namespace {

bool Same(const std::string& a, const std::filesystem::path& b)
{
    return platform::SameFile(a, platform::Utf8FromPath(b));
}

// The folders of every simulated cart that keeps its memories in one.
std::vector<std::filesystem::path> SimFolders(const sim::SimArgs& sim)
{
    // Without simulate the folders count for nothing, even when set. Carts without a folder are
    // skipped, so a position in the result does not tell the cart's number.
    std::vector<std::filesystem::path> folders;
    if (!sim.simulate)
        return folders;
    if (sim.folder)
        folders.push_back(*sim.folder);
    for (const auto& folder : sim.moreCarts)
        if (folder)
            folders.push_back(*folder);
    return folders;
}

}  // namespace

std::optional<std::string> OutputClash(const PortOptions& options, const std::filesystem::path& output,
                                       bool withTrace)
{
    const std::string out = platform::Utf8FromPath(output);
    for (const std::filesystem::path& folder : SimFolders(options.sim)) {
        if (Same(out, folder / sim::kRomFileName))
            return "the simulated cart's ROM file";
        if (Same(out, folder / sim::kSramFileName))
            return "the simulated cart's SRAM file";
    }
    if (withTrace && options.sim.traceFile && Same(out, *options.sim.traceFile))
        return "the trace file";
    return std::nullopt;
}

std::optional<std::string> TraceClash(const PortOptions& options)
{
    const auto& trace = options.sim.traceFile;
    if (!trace)
        return std::nullopt;
    // Without withTrace false, the trace would be compared with itself and always clash.
    const auto clash = OutputClash(options, *trace, false);
    if (!clash)
        return std::nullopt;
    return "--trace=" + trace->string() + " is " + *clash + "; choose another file";
}

// Only the memory being erased matters: with Rom erased, an image that is a cart's SRAM file
// passes, and one that is its ROM file is refused.
std::optional<std::string> ImageClash(const PortOptions& options, const std::filesystem::path& image,
                                      std::optional<MemoryKind> erased)
{
    const std::string name = platform::Utf8FromPath(image);
    const auto& trace = options.sim.traceFile;
    if (trace && Same(name, *trace))
        return "--trace=" + trace->string() + " is the image to be written; choose another file";
    // With nothing erased the list is empty, so the loop body can read *erased without a test.
    for (const std::filesystem::path& folder : erased ? SimFolders(options.sim) : std::vector<std::filesystem::path>()) {
        const bool rom = *erased == MemoryKind::Rom;
        if (Same(name, folder / (rom ? sim::kRomFileName : sim::kSramFileName)))
            return name + " is the simulated cart's " + (rom ? "ROM" : "SRAM") +
                   " file: the erase would blank it before it is written; choose another file";
    }
    return std::nullopt;
}

std::optional<std::string> DumpClash(const RunFiles& files, const std::string& path)
{
    // withTrace keeps its default of true here, so the trace file counts as a clash.
    if (const auto clash = OutputClash(files.port, platform::PathFromUtf8(path)))
        return clash;
    if (files.log && platform::SameFile(path, *files.log))
        return "the log file (--log)";
    if (files.image && platform::SameFile(path, *files.image))
        return "the image being written";
    // Calling an empty std::function throws, hence the test before either stream is asked about.
    if (files.standardStreamIs) {
        if (files.standardStreamIs(1, path))
            return "where standard output goes";
        if (files.standardStreamIs(2, path))
            return "where standard error goes";
    }
    return std::nullopt;
}

std::optional<std::string> LogClash(const RunFiles& files, const std::optional<std::string>& dump)
{
    if (!files.log)
        return std::nullopt;
    const std::string& log = *files.log;
    // dump is empty when there is none or its name is not known yet; that comparison is then left
    // out and the others still run.
    if (dump && platform::SameFile(log, *dump))
        return "the dump file (-o)";
    if (files.image && platform::SameFile(log, *files.image))
        return "the image being written";
    if (const auto clash = OutputClash(files.port, platform::PathFromUtf8(log)))
        return clash;
    // Only standard output is asked about here; DumpClash asks about standard error as well.
    if (files.standardStreamIs && files.standardStreamIs(1, log))
        return "where standard output goes";
    return std::nullopt;
}

}  // namespace zr
