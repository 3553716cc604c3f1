// The small handlers and the operation frame's states, seen through the real window.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "gui/colour_bar.h"
#include "gui/radio_group.h"
#include "gui/window_frame.h"
#include "gui_rig.h"
#include "support/temp_dir.h"

namespace zr::test {
namespace {

using Kind = ScriptedDialogHost::Call::Kind;

// Expected on/off states of 14 controls, in the order SwitchedStates returns them. Position 4 is
// BitBtn5 and position 11 the Edit menu's Cancel; those two are on while an operation runs and the
// other twelve are off. The vectors are compared whole, so a control added to SwitchedStates needs
// an entry at the same position here and in kIdle.
const std::vector<bool> kBusy = {false, false, false, false, true,  false, false,
                                 false, false, false, false, true,  false, false};
// The exact complement of kBusy: an operation's end has to flip all 14 positions. The window does
// not open in this state, since BitBtn5 is still on then.
const std::vector<bool> kIdle = {true, true, true, true, false, true, true,
                                 true, true, true, true, false, true, true};
// Five controls that no operation switches: the tests expect these same values at the start, while
// busy and when idle again.
const std::vector<bool> kAllOn = {true, true, true, true, true};

TEST(WindowStates, StartStateHasTheCancelButtonOnAndEditCancelGreyed)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    std::vector<bool> start = kIdle;
    start[4] = true;  // BitBtn5, left on by the window description
    EXPECT_EQ(SwitchedStates(f), start);
    EXPECT_EQ(UnswitchedStates(f), kAllOn);
    EXPECT_TRUE(MemoLines(f).isEmpty());
    EXPECT_TRUE(f.Label3->text().isEmpty());

    // Pressing it then has no visible effect, and the next operation still runs to its end.
    f.BitBtn5->click();
    // The click may leave a cancel request behind, but neither the log nor a control shows it. The
    // Read that follows proves the request is dropped when an operation begins: it logs the full
    // 8192 bytes.
    EXPECT_TRUE(MemoLines(f).isEmpty());
    EXPECT_EQ(SwitchedStates(f), start);
    rig.dialogs.fileAnswers.push_back(std::nullopt);
    f.ComboBox1->setEditText("8192");
    TempDir dir;
    rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("start.zr"))};
    f.BitBtn2->click();
    EXPECT_TRUE(MemoLines(f).contains("Read size 8192 is done."));
    // The states do not return to the start state: the end of the first operation switches BitBtn5
    // off, so position 4 is now false.
    EXPECT_EQ(SwitchedStates(f), kIdle);
}

// Each operation, observed from inside its own pump (or its dialog for Detect,
// which never pumps), must be busy; once it has ended, idle.
TEST(WindowStates, BusyInsideEveryOperationAndIdleAfter)
{
    // The button is held as a pointer to member because each case builds its own window. The table
    // exists before any of those windows and is applied to each with f.*(c.button).
    struct Case {
        const char* name;
        QPushButton* TForm1::*button;
        // Index given to RadioGroup1: 0 is ROM, 1 is SRAM.
        int memoryKind;
    };
    const Case cases[] = {{"Read", &TForm1::BitBtn2, 1}, {"Write", &TForm1::BitBtn3, 1},
                          {"Erase", &TForm1::BitBtn4, 1}, {"Detect", &TForm1::BitBtn1, 0}};
    TempDir dir;
    // As long as the size typed below, 8192 bytes, so Write has a full image to send.
    WriteFileBytes(dir.File("image.ram"), PatternBytes(8192));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig;
        TForm1& f = *rig.form;
        f.RadioGroup1->SetItemIndex(c.memoryKind);
        f.ComboBox1->setEditText("8192");
        rig.dialogs.fileAnswers = {QString::fromStdString(dir.File(std::string(c.name) + ".out"))};
        if (std::string_view(c.name) == "Write")
            rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("image.ram"))};
        // Filled inside the pumps and checked after the click has returned. The lambda holds them
        // by reference, so they must outlive the operation.
        std::vector<std::vector<bool>> inside, insideOthers;
        DuringEveryPump(f, [&](int) {
            inside.push_back(SwitchedStates(f));
            insideOthers.push_back(UnswitchedStates(f));
        });
        (f.*(c.button))->click();
        if (std::string_view(c.name) == "Detect") {
            // No pump in Detect: nothing can run inside it.
            EXPECT_TRUE(inside.empty());
        } else {
            // Without this an operation that never pumped would pass, because the loops below
            // would have nothing to compare.
            ASSERT_FALSE(inside.empty());
            for (const auto& states : inside)
                EXPECT_EQ(states, kBusy);
            for (const auto& states : insideOthers)
                EXPECT_EQ(states, kAllOn);
        }
        EXPECT_EQ(SwitchedStates(f), kIdle);
        EXPECT_EQ(UnswitchedStates(f), kAllOn);
        EXPECT_FALSE(f.OperationRunning());
    }
}

TEST(WindowStates, SaveDialogSeesTheBusyWindow)
{
    GuiRig rig;
    std::vector<bool> states;
    // Runs while the scripted dialog is open, the one moment at which the window's state behind it
    // can be seen. If the dialog never opened, states would stay empty and differ from kBusy, so
    // the comparison below checks that as well.
    rig.dialogs.whileOpen = [&](const ScriptedDialogHost::Call&) { states = SwitchedStates(*rig.form); };
    rig.dialogs.fileAnswers = {std::nullopt};
    rig.form->BitBtn2->click();
    EXPECT_EQ(states, kBusy);
    EXPECT_EQ(MemoLines(*rig.form), QStringList({"You should save file.", ""}));
    // Giving up at the dialog is an early way out of the operation, and it must restore the
    // controls just as a completed run does.
    EXPECT_EQ(SwitchedStates(*rig.form), kIdle);
}

// The menu route and the button route leave the same log, states and bar.
TEST(WindowStates, MenuRoutesMatchTheButtons)
{
    struct Route {
        const char* name;
        QPushButton* TForm1::*button;
        QAction* TForm1::*item;
    };
    const Route routes[] = {{"Detect", &TForm1::BitBtn1, &TForm1::Detect1},
                            {"Read", &TForm1::BitBtn2, &TForm1::Read1},
                            {"Write", &TForm1::BitBtn3, &TForm1::Write1},
                            {"Erase", &TForm1::BitBtn4, &TForm1::Erase1}};
    TempDir dir;
    // Shorter than the 8192 in the size box, so both Write routes also have to treat a short file
    // alike.
    WriteFileBytes(dir.File("image.ram"), PatternBytes(5000));
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        // What one run leaves behind. The SRAM is copied by value because the cart belongs to the
        // rig, which is destroyed at the end of each pass, before the two runs are compared.
        struct Seen {
            QStringList log;
            std::vector<bool> states;
            int position;
            std::optional<QColor> colour;
            QString status;
            QString title;
            std::vector<std::uint8_t> sram;
        } seen[2];
        // Pass 0 clicks the button, pass 1 triggers the menu item. Each has a fresh rig, so the
        // second run cannot inherit anything from the first.
        for (int viaMenu = 0; viaMenu < 2; ++viaMenu) {
            GuiRig rig;
            TForm1& f = *rig.form;
            f.RadioGroup1->SetItemIndex(1);
            f.ComboBox1->setEditText("8192");
            // Each route writes its own file, for example Read0.ram and Read1.ram. The log may
            // name that file, so the path is replaced by <out> further down; otherwise the two
            // logs would differ by their file name alone.
            const std::string out = dir.File(std::string(r.name) + std::to_string(viaMenu) + ".ram");
            rig.dialogs.fileAnswers = {QString::fromStdString(std::string_view(r.name) == "Write"
                                                                  ? dir.File("image.ram")
                                                                  : out)};
            if (viaMenu)
                (f.*(r.item))->trigger();
            else
                (f.*(r.button))->click();
            QCoreApplication::processEvents();  // the posted bar colour
            auto log = LogWithoutTimes(f);
            for (QString& line : log)
                line.replace(QString::fromStdString(out), "<out>");
            const auto sram = rig.cart->Sram();
            seen[viaMenu] = {log,
                             SwitchedStates(f),
                             f.ProgressBar1->value(),
                             f.ProgressBar1->BarColour(),
                             StatusPanelText(f),
                             f.Label3->text(),
                             {sram.begin(), sram.end()}};
        }
        // Two empty logs would also be equal, so make sure that the operation ran at all.
        EXPECT_FALSE(seen[0].log.isEmpty());
        EXPECT_EQ(seen[0].log, seen[1].log);
        EXPECT_EQ(seen[0].states, seen[1].states);
        EXPECT_EQ(seen[0].position, seen[1].position);
        EXPECT_EQ(seen[0].colour, seen[1].colour);
        EXPECT_EQ(seen[0].status, seen[1].status);
        EXPECT_EQ(seen[0].title, seen[1].title);
        EXPECT_EQ(seen[0].sram, seen[1].sram);
    }
}

TEST(WindowStates, EditItemsClickTheirButtonsWhateverTheButtonsState)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    // Only the item's own state gates the menu route.
    f.BitBtn1->setEnabled(false);
    // A disabled QPushButton ignores click(), so the menu item has to reach the handler by a way
    // that does not depend on the button's state.
    f.Detect1->trigger();
    EXPECT_EQ(MemoLines(f), QStringList({"ZR USB FLASH Cart is present!", ""}));

    // Edit > Cancel reaches the Cancel button's handler while an operation runs.
    TempDir dir;
    // 32 blocks of 2048 bytes, so a Read stopped in its first pump is plainly told from a complete
    // one.
    f.ComboBox1->setEditText("65536");
    rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("cancel.zr"))};
    DuringNextPump(f, [&] { f.Cancel1->trigger(); });
    f.Read1->trigger();
    // The cancel arrives in the first pump, and the block in hand is still finished: one block,
    // 2048 bytes, in the log and in the file.
    EXPECT_TRUE(MemoLines(f).contains("Read size 2048 is done."));
    EXPECT_EQ(ReadFileBytes(dir.File("cancel.zr")).size(), 2048u);

    // A greyed item does nothing.
    const auto before = MemoLines(f);
    f.Detect1->setEnabled(false);
    f.Detect1->trigger();
    EXPECT_EQ(MemoLines(f), before);
}

TEST(WindowStates, CancelFromInsideThePumpStopsARead)
{
    // Cancel in the first pump and in the third, so that stopping at once and stopping midway are
    // both covered. The full size of 16384 would take 8 blocks.
    for (int pass : {0, 2}) {
        SCOPED_TRACE(pass);
        GuiRig rig;
        TForm1& f = *rig.form;
        TempDir dir;
        f.ComboBox1->setEditText("16384");
        rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("dump.zr"))};
        DuringEveryPump(f, [&](int n) {
            if (n == pass)
                f.BitBtn5->click();
        });
        f.BitBtn2->click();
        // A cancel in pump n still lets block n, counted from 0, be read and saved. Pass 0 leaves
        // 1 block, 2048 bytes; pass 2 leaves 3 blocks, 6144 bytes.
        const std::size_t blocks = static_cast<std::size_t>(pass) + 1;
        EXPECT_EQ(ReadFileBytes(dir.File("dump.zr")).size(), blocks * 2048);
        // A cancelled Read logs the same sentence as a finished one, with the size it reached.
        // What tells them apart is the outcome checked next.
        EXPECT_TRUE(MemoLines(f).contains(QString("Read size %1 is done.").arg(blocks * 2048)));
        EXPECT_EQ(rig.lastOutcome, Outcome::Cancelled);
        EXPECT_EQ(SwitchedStates(f), kIdle);
        // The bar ends full even though a part of the dump was read.
        EXPECT_EQ(f.ProgressBar1->value(), 100);
    }
}

TEST(WindowHandlers, AboutShowsItsBoxAndHoldsARunningOperation)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    f.About1->trigger();
    auto boxes = rig.dialogs.CallsOf(Kind::Message);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "About");
    EXPECT_EQ(boxes[0].text, "ZR USB FLASH Cart Software");
    EXPECT_TRUE(MemoLines(f).isEmpty());
    EXPECT_EQ(rig.port->TransferCalls(), 0u);

    // Opened during an operation: the operation waits inside that pump.
    TempDir dir;
    f.ComboBox1->setEditText("8192");
    rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("about.zr"))};
    std::size_t transfersWhileOpen = 0, transfersBefore = 0;
    // The save dialog of the Read calls whileOpen too, hence the test for the message kind.
    rig.dialogs.whileOpen = [&](const ScriptedDialogHost::Call& c) {
        if (c.kind == Kind::Message)
            transfersWhileOpen = rig.port->TransferCalls();
    };
    DuringEveryPump(f, [&](int n) {
        // The second of the four pumps that 8192 bytes take, so the operation has begun and still
        // has blocks to read after the box closes.
        if (n == 1) {
            transfersBefore = rig.port->TransferCalls();
            f.About1->trigger();
            // trigger() returns once the box is closed. An unchanged count means that no transfer
            // took place while it was open.
            EXPECT_EQ(rig.port->TransferCalls(), transfersBefore);
        }
    });
    f.BitBtn2->click();
    EXPECT_EQ(transfersWhileOpen, transfersBefore);
    // The calls add up over the whole test: one box from the idle window, one from inside the
    // Read.
    EXPECT_EQ(rig.dialogs.CallsOf(Kind::Message).size(), 2u);
    EXPECT_TRUE(MemoLines(f).contains("Read size 8192 is done."));
}

TEST(WindowHandlers, NonNumericSizeShowsTheErrorBoxAndLeavesTheWindowIdle)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    f.ComboBox1->setEditText("lots");
    std::vector<bool> statesInBox;
    // Taken while the box is open, to show the order of events: the controls are restored first
    // and the message comes after.
    rig.dialogs.whileOpen = [&](const ScriptedDialogHost::Call&) { statesInBox = SwitchedStates(f); };
    f.BitBtn2->click();

    const auto errors = rig.dialogs.CallsOf(Kind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "'lots' is not a valid integer value");
    // The executable's name as the platform gives it: on Windows the program
    // file's, elsewhere the name the test's application was started under.
#ifdef Q_OS_WIN
    EXPECT_EQ(errors[0].caption, "gui_window_handlers_test");
#else
    EXPECT_EQ(errors[0].caption, "zrcart-gui-test");
#endif
    // kIdle differs from the start state in BitBtn5, which is off here. The window has therefore
    // gone through the normal end of an operation; it was not merely left as it opened.
    EXPECT_EQ(statesInBox, kIdle) << "the operation has ended idle before the box";
    EXPECT_TRUE(MemoLines(f).isEmpty());
    EXPECT_EQ(rig.port->Calls().size(), 0u) << "the cart is not touched";
    // The bar's colour is posted, not applied at once. Had the failed Read set one, it would
    // arrive here, and the next check would see it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.ProgressBar1->BarColour().has_value());
    EXPECT_EQ(SwitchedStates(f), kIdle);

    // The window goes on.
    f.BitBtn1->click();
    EXPECT_EQ(MemoLines(f), QStringList({"ZR USB FLASH Cart is present!", ""}));
}

TEST(WindowHandlers, RomAndSramFromTheMenuAndTheRadioGroup)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    WindowFrame& frame = f.Frame();
    f.SRAM1->trigger();
    // The index, the checked button and the kind the operations read must agree after each change,
    // whichever route made it.
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 1);
    EXPECT_TRUE(f.RadioGroup1->Button(1)->isChecked());
    EXPECT_EQ(frame.GetMemoryKind(), MemoryKind::Sram);
    f.SRAM1->trigger();  // already chosen: nothing changes
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 1);
    EXPECT_TRUE(f.RadioGroup1->Button(1)->isChecked());
    f.ROM1->trigger();
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 0);
    EXPECT_TRUE(f.RadioGroup1->Button(0)->isChecked());
    EXPECT_FALSE(f.RadioGroup1->Button(1)->isChecked());
    EXPECT_EQ(frame.GetMemoryKind(), MemoryKind::Rom);

    f.RadioGroup1->Button(1)->click();
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 1);
    EXPECT_EQ(frame.GetMemoryKind(), MemoryKind::Sram);
    f.RadioGroup1->Button(0)->click();
    EXPECT_EQ(frame.GetMemoryKind(), MemoryKind::Rom);

    // While busy neither route can change it.
    TempDir dir;
    f.ComboBox1->setEditText("8192");
    rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("kind.zr"))};
    // Both routes are tried in one pump, while the menu item and the radio button are switched
    // off. Neither may reach the group.
    DuringNextPump(f, [&] {
        f.SRAM1->trigger();
        f.RadioGroup1->Button(1)->click();
    });
    f.BitBtn2->click();
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 0);
    // The file must hold the first 8192 bytes of the ROM, so the attempt made during the Read did
    // not change its source either.
    EXPECT_EQ(ReadFileBytes(dir.File("kind.zr")),
              std::vector<std::uint8_t>(rig.cart->Rom().begin(), rig.cart->Rom().begin() + 8192));
}

// The key reaches the focused button as a press then a release, as typed.
void TypeKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
{
    // sendEvent delivers straight to the target before it returns, so the window needs neither to
    // be shown nor to have the focus. An operation started by the key has ended by the time this
    // function returns.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(target, &release);
}

TEST(WindowKeyboard, EnterAndSpaceOnAFocusedButtonClickIt)
{
    const QStringList detected = {"ZR USB FLASH Cart is present!", ""};
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool clicks;
    };
    // The keypad's Enter arrives with KeypadModifier set, so a plain demand for no modifiers would
    // wrongly refuse it, while Shift and Ctrl must be refused. A repeat from a held key must not
    // click, or holding Enter would start one operation after another.
    const Case cases[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, false, true},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, true},
        {"Space", Qt::Key_Space, Qt::NoModifier, false, true},
        {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, false, false},
        {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, false, false},
        {"a held Enter repeating", Qt::Key_Return, Qt::NoModifier, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig;
        TForm1& f = *rig.form;
        TypeKey(f.BitBtn1, c.key, c.modifiers, c.autoRepeat);
        // The whole log is compared, so a key that clicked on its press and again on its release
        // would fail with two reports.
        EXPECT_EQ(MemoLines(f), c.clicks ? detected : QStringList());
    }

    // A disabled button takes no key, and Enter on the Cancel button stops a running Read.
    GuiRig rig;
    TForm1& f = *rig.form;
    TempDir dir;
    f.ComboBox1->setEditText("16384");
    rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("keys.zr"))};
    // During the Read BitBtn1 is off and BitBtn5 on. The first key must therefore be lost and the
    // second must cancel, in that order within one pump.
    DuringNextPump(f, [&] {
        TypeKey(f.BitBtn1, Qt::Key_Return, Qt::NoModifier);
        TypeKey(f.BitBtn5, Qt::Key_Return, Qt::NoModifier);
    });
    TypeKey(f.BitBtn2, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(MemoLines(f).contains("Read size 2048 is done.")) << MemoLines(f).join('|').toStdString();
    EXPECT_FALSE(MemoLines(f).contains("ZR USB FLASH Cart is present!"));
    EXPECT_EQ(ReadFileBytes(dir.File("keys.zr")).size(), 2048u);
    EXPECT_EQ(SwitchedStates(f), kIdle);
}

TEST(WindowHandlers, ClosingDuringAnOperationClosesAfterIt)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    // isVisible() is recorded below, so the window has to be on the screen before the operation
    // starts.
    f.show();
    QCoreApplication::processEvents();
    TempDir dir;
    f.ComboBox1->setEditText("16384");
    rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("close.zr"))};
    std::vector<bool> visible;
    // The close request comes in the second pump. Visibility is recorded after it in that same
    // pump, so a window that closed at once would be noticed.
    DuringEveryPump(f, [&](int n) {
        if (n == 1)
            f.Exit1->trigger();
        visible.push_back(f.isVisible());
    });
    f.BitBtn2->click();
    // 16384 bytes are 8 blocks and so 8 pumps. The comparison checks the count as well as the
    // values: an operation cut short would give fewer entries.
    EXPECT_EQ(visible, std::vector<bool>(8, true)) << "the operation ran on to its end";
    EXPECT_TRUE(MemoLines(f).contains("Read size 16384 is done."));
    EXPECT_EQ(ReadFileBytes(dir.File("close.zr")).size(), 16384u);
    // The request was kept through the Read and carried out by the time the click returned.
    EXPECT_FALSE(f.isVisible());

    // Idle, it closes at once.
    GuiRig idle;
    idle.form->show();
    idle.form->close();
    EXPECT_FALSE(idle.form->isVisible());
}

}  // namespace
}  // namespace zr::test
