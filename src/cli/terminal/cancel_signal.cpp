/*
 * Ties the process-wide cancel flag to the platform's interrupt handling: the handler is given the
 * flag's address, and the run reads it through CancelFlag.
 */
#include "cli/terminal/cancel_signal.h"

#include <string>

#include "platform/console.h"

namespace zr {
namespace {

// The type a signal handler may write while other code reads it; static storage keeps its address
// valid throughout.
volatile std::sig_atomic_t gCancel = 0;

}  // namespace

volatile std::sig_atomic_t& CancelFlag()
{
    return gCancel;
}

void InstallCancelHandler()
{
    // Kept for the handler, which may write it at any time.
    static const std::string late =
        "zrcart: the run did not stop within " + std::to_string(kCancelGrace.count()) + " s of the cancel; ended\n";
    platform::InstallInterruptHandler(&gCancel, "\nzrcart: cancelling... (Ctrl-C again to stop at once)\n",
                                      kCancelGrace, late.c_str());
}

void WatchCancel()
{
    platform::WatchInterrupts();
}

void EndByInterruptIfAsked()
{
    if (platform::Interrupted())
        platform::EndByInterrupt();
}

}  // namespace zr
