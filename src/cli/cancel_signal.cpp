/*
 * Turns the first SIGINT into a flag for running code to poll, and a second into the default death
 * by signal.
 */
#include "cli/cancel_signal.h"

#include <unistd.h>

namespace zr {
namespace {

volatile std::sig_atomic_t gCancel = 0;
volatile std::sig_atomic_t gInterrupts = 0;

extern "C" void OnInterrupt(int signalNumber)
{
    // SIGINT is blocked while its handler runs, so the raised signal takes effect once this
    // returns.
    if (gInterrupts != 0) {
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    gInterrupts = 1;
    gCancel = 1;
    static const char kNote[] = "\nzrcart: cancelling... (Ctrl-C again to stop at once)\n";
    const ssize_t written = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
    (void)written;
}

}  // namespace

volatile std::sig_atomic_t& CancelFlag()
{
    return gCancel;
}

void InstallCancelHandler()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // file writes and transfers go on; the flag is read between them
    sigaction(SIGINT, &action, nullptr);
}

void EndByInterruptIfAsked()
{
    // Tests gInterrupts, which nothing resets, as callers can clear gCancel through CancelFlag's
    // reference.
    if (gInterrupts == 0)
        return;
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

}  // namespace zr
