#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "link/usb_port.h"

namespace zr {

// "zrcart doctor": why the cart is not seen, step by step. Each step is a
// line, "✓ what holds" or "✗ what does not" with the fix below it; the steps
// after the first that fails are not taken, since each needs the one before.
// The port's own checks (the device node, the rule, the driver) come between
// finding the cart and opening its pipes; then the echo test and the title,
// as a Detect runs them.
struct DoctorReport {
    std::vector<DiagnosisLine> lines;
    bool detectWouldSucceed = false;  // every step held: a Detect finds the cart
};

DoctorReport DiagnoseCart(UsbPort& port);

// The report as the user reads it, ending with the verdict.
std::string DoctorText(const DoctorReport& report);

// The report on out; the exit status: 0 only when a Detect would succeed.
int RunDoctor(UsbPort& port, std::ostream& out);

}  // namespace zr
