#pragma once

#include <csignal>

namespace zr {

// Ctrl-C as the Cancel button: the first SIGINT sets the flag (the operation
// stops at its next test), a second one ends the process at once.
volatile std::sig_atomic_t& CancelFlag();
void InstallCancelHandler();

}  // namespace zr
