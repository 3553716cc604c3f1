#pragma once

#include <optional>

#include "cli/cart_run.h"

namespace zr {

// Whether the command runs on several carts at once: --all, or --device given
// more than once.
bool RunsOnManyCarts(const CliCommand& command);

// The command on each chosen cart at once: a thread per cart, each with its
// own port, lock, report and result (RunCartCommand), so that one cart's fault
// or unplug ends that cart only, and Ctrl-C every cart. Each line it writes
// begins with "[LOCATION] "; on a terminal each cart has its own progress
// line; a summary per cart ends stderr; with --json one object per cart, with
// its "device". The exit status: 0 when every cart did what was asked;
// nullopt when --all finds no cart (the one-cart run then says so).
std::optional<int> RunManyCarts(const CliCommand& command, CliIo& io, const RunFiles& files);

}  // namespace zr
