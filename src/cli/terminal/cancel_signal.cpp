#include "cli/terminal/cancel_signal.h"

#include "platform/console.h"

namespace zr {
namespace {

volatile std::sig_atomic_t gCancel = 0;

}  // namespace

volatile std::sig_atomic_t& CancelFlag()
{
    return gCancel;
}

void InstallCancelHandler()
{
    platform::InstallInterruptHandler(&gCancel, "\nzrcart: cancelling... (Ctrl-C again to stop at once)\n");
}

void EndByInterruptIfAsked()
{
    if (platform::Interrupted())
        platform::EndByInterrupt();
}

}  // namespace zr
