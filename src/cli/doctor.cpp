/*
 * Runs the cart diagnosis and prints it as text; the closing line and the exit status both follow
 * detectWouldSucceed, so they cannot disagree.
 */
#include "cli/doctor.h"

#include "cli/list_carts.h"

namespace zr {
std::string DoctorText(const CartDiagnosis& diagnosis)
{
    std::string text;
    for (const auto& step : diagnosis.steps) {
        text += step.ok ? "\u2713 " : "\u2717 ";
        text += step.text;
        text += '\n';
        if (!step.ok && !step.fix.empty())
            text += "  fix: " + step.fix + '\n';
    }
    // The verdict is the diagnosis's own flag; failed steps are not counted here.
    text += diagnosis.detectWouldSucceed
                ? "zrcart doctor: the cart is seen; detect, read, write and erase can reach it\n"
                : "zrcart doctor: the cart is not seen; fix the first \u2717 above, then run zrcart doctor again\n";
    return text;
}

int RunDoctor(UsbPort& port, std::ostream& out)
{
    const CartDiagnosis diagnosis = DiagnoseCart(port);
    out << DoctorText(diagnosis);
    out.flush();
    return diagnosis.detectWouldSucceed ? 0 : 1;
}

}  // namespace zr
