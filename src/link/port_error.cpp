#include "link/usb_port.h"

namespace zr {

const char* PortErrorText(PortError e)
{
    switch (e) {
    case PortError::None: return "no error";
    case PortError::NotFound: return "no such device";
    case PortError::PermissionDenied: return "permission denied";
    case PortError::Busy: return "the device is in use by another program";
    case PortError::Timeout: return "the transfer timed out";
    case PortError::Stall: return "the endpoint stalled";
    case PortError::Disconnected: return "the device was disconnected";
    case PortError::PathTooLong: return "the path is too long";
    case PortError::Other: break;
    }
    return "input/output error";
}

}  // namespace zr
