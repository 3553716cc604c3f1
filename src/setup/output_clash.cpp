/*
 * Tells whether a file about to be written is one the run already uses, and names it for a
 * message. OutputClash compares a path with the simulated cart's files and the trace. TraceClash
 * puts the trace itself through that check, while ImageClash compares it with the image directly.
 */
#include "setup/output_clash.h"

#include "platform/file.h"
#include "platform/path.h"
#include "sim/sim_memories.h"

namespace zr {

std::optional<std::string> OutputClash(const PortOptions& options, const std::filesystem::path& output,
                                       bool withTrace)
{
    const sim::SimArgs& sim = options.sim;
    const std::string out = platform::Utf8FromPath(output);
    const auto is = [&out](const std::filesystem::path& file) {
        return platform::SameFile(out, platform::Utf8FromPath(file));
    };
    // The ROM and SRAM files count only for a simulated cart that has a folder.
    if (sim.simulate && sim.folder) {
        if (is(*sim.folder / sim::kRomFileName))
            return "the simulated cart's ROM file";
        if (is(*sim.folder / sim::kSramFileName))
            return "the simulated cart's SRAM file";
    }
    if (withTrace && sim.traceFile && is(*sim.traceFile))
        return "the trace file";
    return std::nullopt;
}

std::optional<std::string> TraceClash(const PortOptions& options)
{
    const auto& trace = options.sim.traceFile;
    if (!trace)
        return std::nullopt;
    // False leaves the trace out of the comparison; otherwise it would match itself and be refused
    // every time.
    const auto clash = OutputClash(options, *trace, false);
    if (!clash)
        return std::nullopt;
    return "--trace=" + trace->string() + " is " + *clash + "; choose another file";
}

std::optional<std::string> ImageClash(const PortOptions& options, const std::filesystem::path& image)
{
    const auto& trace = options.sim.traceFile;
    if (!trace || !platform::SameFile(platform::Utf8FromPath(*trace), platform::Utf8FromPath(image)))
        return std::nullopt;
    return "--trace=" + trace->string() + " is the image to be written; choose another file";
}

}  // namespace zr
