/*
 * Runs a real TForm1 against a simulated cart so that tests can drive the window without hardware
 * or a user. GuiRig stacks cart, port, recorder and window, with cart and window sharing one
 * manual clock. ScriptedDialogHost stands in for the dialogs, logging each call and taking file
 * answers from a queue. The free functions post work into the window's event loop or read back its
 * state for comparison.
 */
#include "gui_rig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>

#include "gui/radio_group.h"

namespace zr::test {

// The environment must be complete before the QApplication is constructed, because Qt picks its
// platform plugin there. The statics make later calls reuse the one application, and keep argc and
// argv alive as long as it needs them.
void EnsureApplication()
{
    static int argc = 1;
    static char arg0[] = "zrcart-gui-test";
    static char* argv[] = {arg0, nullptr};
    // Wine hands no QT_* variable to a Windows program: the tests give them as ZR_QT_*.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        // Dropping three characters turns ZR_QT_QPA_PLATFORM into QT_QPA_PLATFORM. A Qt variable
        // that already has a value wins over its ZR_ twin.
        const QByteArray qtName = name.mid(3).toLocal8Bit();
        if (name.startsWith("ZR_QT_") && qEnvironmentVariableIsEmpty(qtName.constData()))
            qputenv(qtName.constData(), environment.value(name).toLocal8Bit());
    }
    // Run straight from a shell, the tests still need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

std::optional<QString> ScriptedDialogHost::Answer(Call call)
{
    calls.push_back(call);
    // The hook runs before the queue is looked at, so an answer it adds still serves this very
    // dialog.
    if (whileOpen)
        whileOpen(call);
    if (fileAnswers.empty()) {
        ADD_FAILURE() << "a file dialog nobody answers: " << call.text.toStdString();
        return std::nullopt;
    }
    // An entry without a value means the user cancelled. The path is copied out before pop_front
    // destroys the entry.
    const bool chosen = fileAnswers.front().has_value();
    const QString path = chosen ? *fileAnswers.front() : QString();
    fileAnswers.pop_front();
    if (!chosen)
        return std::nullopt;
    return path;
}

std::optional<QString> ScriptedDialogHost::ExecuteSaveDialog(QWidget*, const QString& fileName)
{
    return Answer({Call::Kind::Save, QString(), fileName});
}

std::optional<QString> ScriptedDialogHost::ExecuteOpenDialog(QWidget*, const QString& fileName)
{
    return Answer({Call::Kind::Open, QString(), fileName});
}

void ScriptedDialogHost::ShowErrorBox(QWidget*, const QString& caption, const QString& message)
{
    calls.push_back({Call::Kind::Error, caption, message});
    if (whileOpen)
        whileOpen(calls.back());
}

void ScriptedDialogHost::ShowMessageBox(QWidget*, const QString& caption, const QString& text)
{
    calls.push_back({Call::Kind::Message, caption, text});
    if (whileOpen)
        whileOpen(calls.back());
}

std::vector<ScriptedDialogHost::Call> ScriptedDialogHost::CallsOf(Call::Kind kind) const
{
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

namespace {

sim::SimOptions SimOptionsFor(const GuiRigOptions& options, ManualClock& clock)
{
    sim::SimOptions sim;
    sim.timing = sim::Timing::None;
    sim.faults = options.faults;
    sim.folder = options.folder;
    // Only the address is kept, so the clock must outlive the cart.
    sim.clock = &clock;
    return sim;
}

// The window's pause passes on the test clock, and each operation's outcome goes to *outcome.
WindowOptions RigWindowOptions(std::optional<Outcome>* outcome)
{
    WindowOptions options;
    options.pause = WindowOptions::Pause::OnTheClock;
    // Each finished operation overwrites the last outcome; the pointed-to optional must outlive
    // the window.
    options.operationEnded = [outcome](const OperationResult& result) { *outcome = result.outcome; };
    return options;
}

}  // namespace

GuiRig::GuiRig(GuiRigOptions options)
{
    // Widgets need an application first; after that each layer is built on the one before it.
    EnsureApplication();
    cart = std::make_unique<sim::SimCart>(SimOptionsFor(options, clock));
    simPort = std::make_unique<SimPort>(*cart);
    port = std::make_unique<RecordingPort>(*simPort);
    form = std::make_unique<TForm1>(*port, random, clock, dialogs, RigWindowOptions(&lastOutcome));
}

GuiRig::~GuiRig()
{
    // The window goes first, while the port and cart it uses still exist; the cart is then checked
    // for protocol errors.
    form.reset();
    // Drop whatever the window posted, so that nothing reaches the next test.
    QCoreApplication::processEvents();
    CheckNoProtocolErrors(*cart, protocolErrorsExpected_);
}

namespace {

void PostRepeating(TForm1* form, std::shared_ptr<std::function<void(int)>> f, int n)
{
    QMetaObject::invokeMethod(
        form,
        [form, f, n] {
            // The chain ends at the first call that finds no operation running, without calling f.
            // Posted too early, it may therefore never call f at all.
            if (!form->OperationRunning())
                return;
            (*f)(n);
            // Reposting only after f returns keeps this chain from re-entering f if f pumps events
            // itself. The count goes 0, 1, 2 and so on.
            PostRepeating(form, f, n + 1);
        },
        Qt::QueuedConnection);
}

}  // namespace

void DuringEveryPump(TForm1& form, std::function<void(int)> f)
{
    // A posted call waits for the next pump: each run posts the next one.
    PostRepeating(&form, std::make_shared<std::function<void(int)>>(std::move(f)), 0);
}

void DuringNextPump(TForm1& form, std::function<void()> f)
{
    QMetaObject::invokeMethod(&form, std::move(f), Qt::QueuedConnection);
}

std::vector<bool> SwitchedStates(const TForm1& f)
{
    // Tests compare by position, so the order matters: index 0 is BitBtn1, 11 is Cancel1.
    return {f.BitBtn1->isEnabled(), f.BitBtn2->isEnabled(),     f.BitBtn3->isEnabled(), f.BitBtn4->isEnabled(),
            f.BitBtn5->isEnabled(), f.ComboBox1->isEnabled(),   f.RadioGroup1->isEnabled(),
            f.Detect1->isEnabled(), f.Read1->isEnabled(),       f.Write1->isEnabled(),  f.Erase1->isEnabled(),
            f.Cancel1->isEnabled(), f.ROM1->isEnabled(),        f.SRAM1->isEnabled()};
}

std::vector<bool> UnswitchedStates(const TForm1& f)
{
    return {f.File1->isEnabled(), f.Edit1->isEnabled(), f.Exit1->isEnabled(), f.About1->isEnabled(),
            f.Memo1->isEnabled()};
}

QWidget* ClientArea(const TForm1& form)
{
    auto* client = form.findChild<QWidget*>("ClientArea");
    // The expectation does not stop the test, so a caller can still receive null.
    EXPECT_NE(client, nullptr) << "no ClientArea";
    return client;
}

QString StatusPanelText(const TForm1& form)
{
    const auto* panel = form.StatusBar1->findChild<QLabel*>("StatusPanel0");
    EXPECT_NE(panel, nullptr) << "no StatusPanel0";
    return panel ? panel->text() : QString();
}

QStringList MemoLines(const TForm1& form)
{
    const QTextDocument* log = form.Memo1->document();
    // An empty document still has one block, and splitting its empty text would give one blank
    // line instead of none.
    if (log->blockCount() == 1 && log->isEmpty())
        return {};
    return form.Memo1->toPlainText().split(QChar('\n'));
}

QStringList LogWithoutTimes(const TForm1& form)
{
    QStringList lines = MemoLines(form);
    for (QString& line : lines) {
        if (line.startsWith("Time: "))
            line = "Time: <time>";
        else if (line.startsWith("Time is "))
            line = "Time is <time>";
    }
    return lines;
}

}  // namespace zr::test
