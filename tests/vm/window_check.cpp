// Runs inside the test machine: the real window on the libusb port, one
// Detect, the cart unplugged (a Detect that finds nothing) and plugged in
// again, and a Detect in the same window, whose libusb context has lived on
// through it all. Prints the log and the title shown after each Detect; the
// host checks them. Usage: window_check SCRATCH
#include <QLabel>
#include <QPlainTextEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/random.h"
#include "gui/gui_rig.h"
#include "gui/tform1.h"
#include "usb/libusb_port.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch;
int requests = 0;

// One request to the cart's server on the host, through the scratch share.
bool Request(const std::string& what)
{
    const std::string name = "w" + std::to_string(++requests);
    const fs::path dir = scratch / "ctl";
    std::ofstream(dir / (name + ".tmp")) << what << "\n";
    fs::rename(dir / (name + ".tmp"), dir / (name + ".req"));
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(dir / (name + ".ack")))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::cerr << "no answer to '" << what << "'\n";
    return false;
}

bool CartListed()
{
    std::error_code ec;
    for (const auto& d : fs::directory_iterator("/sys/bus/usb/devices", ec)) {
        std::ifstream vendor(d.path() / "idVendor"), product(d.path() / "idProduct");
        std::string v, p;
        vendor >> v;
        product >> p;
        if (v == "03eb" && p == "0004")
            return true;
    }
    return false;
}

bool WaitForCart(bool listed)
{
    for (int i = 0; i < 400; ++i) {
        if (CartListed() == listed)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::cerr << "the guest's kernel never saw the cart " << (listed ? "come back" : "go") << "\n";
    return false;
}

// Returns whether the Detect found the cart.
bool Detect(TForm1& form, const char* label)
{
    form.Memo1->clear();
    form.BitBtn1Click();
    const std::string log = form.Memo1->toPlainText().toStdString();
    std::cout << "--- " << label << "\n" << log << "\ntitle: [" << form.Label3->text().toStdString() << "]\n";
    return log.find("is present!") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: window_check SCRATCH\n";
        return 2;
    }
    scratch = argv[1];
    zr::test::EnsureApplication();
    zr::LibusbPort port;
    zr::RandomGenerator random;
    zr::test::ScriptedDialogHost dialogs;
    TForm1 form(port, random, zr::SystemClock(), dialogs);
    form.show();

    Detect(form, "first");
    if (!Request("unplug") || !WaitForCart(false))
        return 1;
    Detect(form, "unplugged");
    if (!Request("plug") || !WaitForCart(true))
        return 1;
    // Until udevd has passed the new device on and libusb's event thread has
    // taken it in, libusb's list does not have it: as a user would, click
    // Detect again a second later, for up to ten seconds.
    if (std::system("udevadm settle --timeout=20") != 0)
        std::cerr << "udevadm settle failed\n";
    int clicks = 1;
    while (!Detect(form, "replugged") && clicks < 10) {
        ++clicks;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::cout << "clicks after the re-plug: " << clicks << "\n";
    std::cout << "boxes: " << dialogs.calls.size() << "\n";
    return 0;
}
