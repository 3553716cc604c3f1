#pragma once

#include <functional>

#include "cli/cli_args.h"
#include "cli/run_cli.h"
#include "link/usb_port.h"

namespace zr {

class CliLog;
class JsonReport;

// The command on one cart (the first the port lists, as the link takes it):
// its exit status; report, with --json, is that cart's object.
using StationRun = std::function<int(JsonReport* report)>;

// zrcart --wait[=N]: waits for a cart to be plugged in, runs the command on
// it, says how it went (a bell on a terminal), waits for it to be unplugged,
// and goes on with the next, until N carts have run or Ctrl-C ends a wait;
// then a summary on stderr. A cart that fails does not stop it; one that is
// cancelled (Ctrl-C) does. With --json stdout holds each cart's object and
// then the summary's, a line each. 0 when every cart that ran was done, else 1.
int RunStation(const CliCommand& command, CliIo& io, UsbPort& port, CliLog* log, const StationRun& run);

}  // namespace zr
