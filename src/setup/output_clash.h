#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "setup/port_options.h"

namespace zr {

// What the program would overwrite by writing output (a dump, a trace) with
// these options: "the simulated cart's ROM file", "... SRAM file" or "the
// trace file" (this last only with withTrace); nullopt when output is free.
// Writing over a mapped memory file would end the program by SIGBUS.
std::optional<std::string> OutputClash(const PortOptions& options, const std::filesystem::path& output,
                                       bool withTrace = true);

// The refusal of a trace file that is one of the simulated cart's files, as a
// sentence. The front ends ask once, before MakePort.
std::optional<std::string> TraceClash(const PortOptions& options);

// The refusal of a trace file that is the image about to be sent (the trace
// would empty it before it is read), as a sentence; nullopt without a trace.
std::optional<std::string> ImageClash(const PortOptions& options, const std::filesystem::path& image);

}  // namespace zr
