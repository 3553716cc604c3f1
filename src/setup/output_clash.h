#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/memory_kind.h"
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

// The refusal of an image that would be gone before it is sent, as a
// sentence: the trace file (the trace would empty it), or the simulated
// cart's file of the memory erased first (erased: that memory, if any).
std::optional<std::string> ImageClash(const PortOptions& options, const std::filesystem::path& image,
                                      std::optional<MemoryKind> erased = std::nullopt);

// The files of one run of the command line that its outputs must never go
// over. Compared as files (the same file by identity, or the same place for
// one not made yet), never as text.
struct RunFiles {
    PortOptions port;
    std::optional<std::string> log;    // --log, absolute
    std::optional<std::string> image;  // write: the image sent, absolute
    // Whether path is where standard output (1) or standard error (2) goes; empty: never.
    std::function<bool(int, const std::string&)> standardStreamIs;
};

// What a dump at path would go over ("the log file (--log)", "where standard
// output goes", one of OutputClash's), or nullopt.
std::optional<std::string> DumpClash(const RunFiles& files, const std::string& path);

// What the log would go over: the dump at dump (when its name is known), the
// image, the simulated cart's files, the trace, or where standard output goes
// (the log's own lines or the JSON); nullopt when nothing.
std::optional<std::string> LogClash(const RunFiles& files, const std::optional<std::string>& dump);

}  // namespace zr
