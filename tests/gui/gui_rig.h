#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/random.h"
#include "gui/dialog_host.h"
#include "gui/file_dialog.h"
#include "gui/tform1.h"
#include "sim/sim_cart.h"
#include "sim/sim_port.h"
#include "support/recording_port.h"
#include "support/sim_rig.h"

namespace zr::test {

// The one QApplication of a test process (offscreen).
void EnsureApplication();

// Answers the window's dialogs from a script and records every box it was asked to show.
class ScriptedDialogHost final : public DialogHost {
public:
    struct Call {
        enum class Kind { Save, Open, Error, Message };
        Kind kind;
        QString caption;  // boxes
        QString text;     // boxes: the text; dialogs: the preset file name
    };

    // One answer per file dialog, in order; nullopt cancels it. A dialog with
    // no answer left fails the test and is cancelled.
    std::deque<std::optional<QString>> fileAnswers;
    // Runs inside every dialog and box, where the real one would run its modal loop.
    std::function<void(const Call&)> whileOpen;
    std::vector<Call> calls;

    std::optional<QString> ExecuteSaveDialog(QWidget* owner, const QString& fileName) override;
    std::optional<QString> ExecuteOpenDialog(QWidget* owner, const QString& fileName) override;
    void ShowErrorBox(QWidget* owner, const QString& caption, const QString& message) override;
    void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text) override;

    std::vector<Call> CallsOf(Call::Kind kind) const;

private:
    std::optional<QString> Answer(Call call);
};

struct GuiRigOptions {
    std::vector<sim::Fault> faults;
    std::optional<std::filesystem::path> folder = {};  // the cart's rom.bin and sram.bin; else in memory
};

// The real window on the simulated cart (timing None) with a test clock that
// drives both the window's pauses and the cart's erase time. At its end the
// test fails if the cart saw the window break the protocol, unless the test expects that.
class GuiRig {
public:
    explicit GuiRig(GuiRigOptions options = {});
    ~GuiRig();
    GuiRig(const GuiRig&) = delete;
    GuiRig& operator=(const GuiRig&) = delete;

    // This test makes the cart record protocol errors on purpose.
    void ExpectProtocolErrors() { protocolErrorsExpected_ = true; }

    ManualClock clock;
    std::unique_ptr<sim::SimCart> cart;
    std::unique_ptr<SimPort> simPort;
    std::unique_ptr<RecordingPort> port;
    RandomGenerator random;
    ScriptedDialogHost dialogs;
    // How the window's last operation ended; nullopt before the first.
    std::optional<Outcome> lastOutcome;
    std::unique_ptr<TForm1> form;

private:
    bool protocolErrorsExpected_ = false;
};

// Runs f once inside each message pump of the operation that is about to
// start, until the window is no longer running one. f gets the pump's number, from 0.
void DuringEveryPump(TForm1& form, std::function<void(int)> f);
// Runs f once, inside the next message pump.
void DuringNextPump(TForm1& form, std::function<void()> f);

// The enabled states of the fourteen items the busy and idle sets switch, in their order.
std::vector<bool> SwitchedStates(const TForm1& form);
// The items no state switches: File1, Edit1, Exit1, About1, Memo1.
std::vector<bool> UnswitchedStates(const TForm1& form);

// The window's parts read as a user sees them, found by their object names.
// The client area below the menu bar, where the controls' positions count from.
QWidget* ClientArea(const TForm1& form);
// The text of StatusBar1's one panel.
QString StatusPanelText(const TForm1& form);
// Memo1's lines, an empty line included; none while the log shows nothing.
QStringList MemoLines(const TForm1& form);

// The log with each time of day replaced by "<time>", so two runs compare equal.
QStringList LogWithoutTimes(const TForm1& form);

}  // namespace zr::test
