// zrcart-gui: the window on a real cart or on the simulated one.
#include <QApplication>
#include <clocale>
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
#include "gui/gui_args.h"
#include "gui/pictures.h"
#include "gui/tform1.h"
#include "platform/path.h"
#include "platform/window_start.h"
#include "setup/make_port.h"
#include "setup/output_clash.h"

namespace {

constexpr std::string_view kProgram = "zrcart-gui";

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

bool HasDisplay(const zr::GuiCommand& command)
{
    return command.qtNamesDisplay || zr::platform::DisplayAvailable();
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_TIME, "");
    zr::platform::IgnoreFileSizeLimit();

    zr::GuiCommand command;
    try {
        command = zr::ParseGuiArgs(zr::platform::CommandLineArguments(argc, argv));
    } catch (const zr::GuiUsageError& e) {
        zr::platform::SayWithoutWindow(std::string(kProgram) + ": " + e.what() + " (see --help)\n", true);
        return 2;
    } catch (const std::invalid_argument& e) {
        zr::platform::SayWithoutWindow(std::string(kProgram) + ": " + e.what() + " (see --help)\n", true);
        return 2;
    }
    if (command.kind == zr::GuiCommandKind::Help) {
        zr::platform::SayWithoutWindow(zr::GuiUsageText(), false);
        return 0;
    }
    if (command.kind == zr::GuiCommandKind::Version) {
        zr::platform::SayWithoutWindow(std::string(kProgram) + ' ' + ZRCART_VERSION + '\n', false);
        return 0;
    }

    if (!HasDisplay(command)) {
        std::cerr << kProgram << ": no display (DISPLAY and WAYLAND_DISPLAY are unset); the command line zrcart works without one\n";
        return 1;
    }

    // Qt sees its own options only.
    zr::QtArguments qtArgs(argv[0], command.qtArgs);
    previousHandler = qInstallMessageHandler(StartUpHandler);
    QApplication app(qtArgs.Count(), qtArgs.Values());
    EndStartUp();
    ApplyDesktopIdentity();
    QtDialogHost dialogs;
    try {
        // A trace over one of the simulated cart's files is refused before anything is made.
        if (const auto clash = zr::TraceClash(command.port))
            throw std::invalid_argument(*clash);
        zr::PortBundle bundle = zr::MakePort(command.port, zr::SystemClock());
        zr::RandomGenerator random;
        TForm1 form(*bundle.port, random, zr::SystemClock(), dialogs);
        form.setWindowTitle(TForm1::CaptionFor(bundle.Simulated()));
        form.SetOutputCheck([&command](const std::string& path) { return zr::OutputClash(command.port, path); });
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        dialogs.ShowErrorBox(nullptr, QCoreApplication::applicationName(), QString::fromUtf8(e.what()));
        return 1;
    } catch (...) {
        dialogs.ShowErrorBox(nullptr, QCoreApplication::applicationName(), QString());
        return 1;
    }
    return 0;
}
