// zrcart-gui: the window on a real cart or on the simulated one.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/random.h"
#include "gui/dialog_host.h"
#include "gui/pictures.h"
#include "gui/tform1.h"
#include "usb/port_options.h"

namespace {

constexpr std::string_view kProgram = "zrcart-gui";

void PrintHelp()
{
    std::cout << "Usage: " << kProgram << " [options]\n"
              << "Opens the ZR USB FLASH Cart window.\n\n"
              << "Options:\n"
              << zr::PortOptionsHelp() << "  --help                 this text\n"
              << "  --version              the program's version\n";
}

// While the application object connects to the display, Qt's messages are
// held back: when it cannot connect it would abort with a page of text; we say
// so in one line and end instead. Once connected, what was held goes out as usual.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage> heldMessages;

void StartUpHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const QString why = heldMessages.empty() ? text : heldMessages.front().text;
        std::cerr << kProgram << ": cannot open the display (" << why.toStdString()
                  << "); the command line zrcart works without one" << std::endl;
        std::_Exit(1);
    }
    heldMessages.push_back({type, context.category ? context.category : "", text});
}

void EndStartUp()
{
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& m : heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
    heldMessages.clear();
}

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_TIME, "");
    // A file-size limit then fails a write, which Read reports, instead of killing us.
    std::signal(SIGXFSZ, SIG_IGN);

    zr::PortOptions options;
    std::optional<std::string> screenshotFile;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        try {
            if (arg == "--help") {
                PrintHelp();
                return 0;
            }
            if (arg == "--version") {
                std::cout << kProgram << ' ' << ZRCART_VERSION << '\n';
                return 0;
            }
            // Not in --help: for tools/screenshot, which shows the window after one Detect.
            if (arg.starts_with("--screenshot=")) {
                screenshotFile = std::string(arg.substr(13));
                continue;
            }
            if (zr::ParsePortOption(arg, options))
                continue;
            std::cerr << kProgram << ": unknown option '" << arg << "' (see --help)\n";
        } catch (const std::invalid_argument& e) {
            std::cerr << kProgram << ": " << e.what() << '\n';
        }
        return 2;
    }

    if (!HasDisplay()) {
        std::cerr << kProgram << ": no display (DISPLAY and WAYLAND_DISPLAY are unset); the command line zrcart works without one\n";
        return 1;
    }

    int qtArgc = 1;
    previousHandler = qInstallMessageHandler(StartUpHandler);
    QApplication app(qtArgc, argv);
    EndStartUp();
    QApplication::setWindowIcon(CartIcon());
    QtDialogHost dialogs;
    try {
        zr::PortBundle bundle = zr::MakePort(options, zr::SystemClock());
        zr::RandomGenerator random;
        TForm1 form(*bundle.port, random, zr::SystemClock(), dialogs);
        form.setWindowTitle(TForm1::CaptionFor(bundle.cart != nullptr));
        form.show();
        if (screenshotFile) {
            QTimer::singleShot(300, &form, [&form, &screenshotFile] {
                form.BitBtn1Click();
                QTimer::singleShot(300, &form, [&form, &screenshotFile] {
                    const bool saved = form.grab().toImage().save(QString::fromStdString(*screenshotFile), "PNG");
                    if (!saved)
                        std::cerr << kProgram << ": cannot write " << *screenshotFile << '\n';
                    form.close();
                });
            });
        }
        app.exec();
    } catch (const std::exception& e) {
        dialogs.ShowErrorBox(nullptr, QCoreApplication::applicationName(), QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.ShowErrorBox(nullptr, QCoreApplication::applicationName(), QString());
    }
    return 0;
}
