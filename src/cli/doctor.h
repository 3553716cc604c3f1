#pragma once

#include <ostream>
#include <string>

#include "link/usb_port.h"
#include "ops/diagnose.h"

namespace zr {

// "zrcart doctor": the diagnosis (ops/diagnose.h) as the user reads it, each
// step a line, "✓ what holds" or "✗ what does not" with the fix below it,
// ending with the verdict.
std::string DoctorText(const CartDiagnosis& diagnosis);

// The diagnosis on out; the exit status: 0 only when a Detect would succeed.
int RunDoctor(UsbPort& port, std::ostream& out);

}  // namespace zr
