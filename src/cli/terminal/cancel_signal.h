#pragma once

#include <csignal>

namespace zr {

// Ctrl-C as the Cancel button: the first one sets the flag (the operation
// stops at its next test), a second one ends the process at once.
volatile std::sig_atomic_t& CancelFlag();
void InstallCancelHandler();

// After a Ctrl-C that cancelled, the process still ends as interrupted (by
// SIGINT; on Windows with the Ctrl-C status), as the shell expects of a
// program the user interrupted (so that a loop stops):
// call it once the output is out. Returns when there was no Ctrl-C.
void EndByInterruptIfAsked();

}  // namespace zr
