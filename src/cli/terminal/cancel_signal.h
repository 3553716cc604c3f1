#pragma once

#include <chrono>
#include <csignal>

namespace zr {

// Ctrl-C as the Cancel button: the first one sets the flag (the operation
// stops at its next test), a second one ends the process at once. SIGTERM
// and SIGHUP do the same.
volatile std::sig_atomic_t& CancelFlag();
void InstallCancelHandler();

// From here on the run looks at the flag. Before it (the arguments, the log
// being opened) a Ctrl-C ends the process at once, for nothing would notice
// the flag. After it, a run that has not ended kCancelGrace after the first
// Ctrl-C (it waits in an open or a write: a pipe nobody reads) is ended then.
void WatchCancel();
inline constexpr std::chrono::seconds kCancelGrace{10};

// After a Ctrl-C that cancelled, the process still ends as interrupted (by
// SIGINT; on Windows with the Ctrl-C status), as the shell expects of a
// program the user interrupted (so that a loop stops):
// call it once the output is out. Returns when there was no Ctrl-C.
void EndByInterruptIfAsked();

}  // namespace zr
