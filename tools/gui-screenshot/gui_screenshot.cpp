// zrcart-gui-screenshot: draws the window (menu bar and client area) to a PNG
// as zrcart-gui shows it, a moment after one Detect.
//   zrcart-gui-screenshot --png=FILE [--dark] [--frame] [zrcart-gui's options]
// --dark: under a dark desktop's palette. --frame: with the window manager's
// frame and caption, taken from the screen (so a window manager must run).
// The rest (--simulate, --device, --trace, Qt's own options, ...) mean what
// they mean to zrcart-gui.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/random.h"
#include "dark_palette.h"
#include "gui/dialog_host.h"
#include "gui/gui_args.h"
#include "gui/pictures.h"
#include "gui/tform1.h"
#include "setup/make_port.h"

namespace {

constexpr const char* kProgram = "zrcart-gui-screenshot";

int Usage(const std::string& why)
{
    std::cerr << kProgram << ": " << why << "\nUsage: " << kProgram << " --png=FILE [--dark] [--frame] [zrcart-gui's options]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_TIME, "");
    std::optional<std::string> png;
    bool dark = false;
    bool frame = false;
    std::vector<std::string> guiArgs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--png="))
            png = arg.substr(6);
        else if (arg == "--dark")
            dark = true;
        else if (arg == "--frame")
            frame = true;
        else
            guiArgs.push_back(arg);
    }
    if (!png || png->empty())
        return Usage("--png=FILE is needed");

    zr::GuiCommand command;
    try {
        command = zr::ParseGuiArgs(guiArgs);
    } catch (const zr::GuiUsageError& e) {
        return Usage(e.what());
    }
    if (command.kind != zr::GuiCommandKind::Run)
        return Usage("nothing to draw with --help or --version");

    // Qt sees its own options only, as zrcart-gui gives them.
    zr::QtArguments qtArgs(argv[0], command.qtArgs);
    QApplication app(qtArgs.Count(), qtArgs.Values());
    ApplyDesktopIdentity();
    if (dark)
        QApplication::setPalette(DarkPalette());

    bool saved = false;
    try {
        QtDialogHost dialogs;
        zr::PortBundle bundle = zr::MakePort(command.port, zr::SystemClock());
        zr::RandomGenerator random;
        TForm1 form(*bundle.port, random, zr::SystemClock(), dialogs);
        form.setWindowTitle(TForm1::CaptionFor(bundle.Simulated()));
        form.show();
        QTimer::singleShot(300, &form, [&] {
            form.BitBtn1Click();
            QTimer::singleShot(300, &form, [&] {
                // The frame is the window manager's, not the widget's: only the screen holds it.
                const QRect outer = form.frameGeometry();
                const QPixmap picture = frame ? form.screen()->grabWindow(0, outer.x(), outer.y(), outer.width(),
                                                                          outer.height())
                                              : form.grab();
                saved = picture.toImage().save(QString::fromStdString(*png), "PNG");
                if (!saved)
                    std::cerr << kProgram << ": cannot write " << *png << '\n';
                form.close();
            });
        });
        QApplication::exec();
    } catch (const std::exception& e) {
        std::cerr << kProgram << ": " << e.what() << '\n';
        return 1;
    }
    return saved ? 0 : 1;
}
