// Detect, Read, Write and Erase run through the real window on the simulated cart.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <algorithm>

#include "gui/colour_bar.h"
#include "gui/radio_group.h"
#include "gui/window_frame.h"
#include "gui_rig.h"
#include "link/protocol.h"
#include "setup/output_clash.h"
#include "support/refusing_port.h"
#include "support/temp_dir.h"

namespace zr::test {
namespace {

using Kind = ScriptedDialogHost::Call::Kind;

// Each row gives the simulated cart its faults and lists what one Detect must leave behind. With
// Absent and PipeInOnly no echo pattern goes out, while EchoCorrupt lets the pattern through once
// and still ends as not found, because the bytes that came back differ.
TEST(WindowDetect, EachKindOfCart)
{
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        QStringList log;
        QString title;
        // Echo patterns that must have reached the port, which tells a cart that could not be
        // opened (0) from one that opened but answered wrongly (1), although both log the same
        // lines.
        std::size_t echoWrites;
    };
    const QStringList present = {"ZR USB FLASH Cart is present!", ""};
    const QStringList notFound = {"ZR USB FLASH Cart is not found!", ""};
    const Case cases[] = {
        {"present", {}, present, "ZR DEMO CART", 1},
        {"absent", {{sim::FaultKind::Absent}}, notFound, "", 0},
        {"pipe-in-only", {{sim::FaultKind::PipeInOnly}}, notFound, "", 0},
        {"echo-corrupt", {{sim::FaultKind::EchoCorrupt}}, notFound, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig({c.faults});
        TForm1& f = *rig.form;
        // Detect leaves the bar and the status panel as they were.
        f.Frame().SetProgressPosition(37);
        f.Frame().SetStatusText("before");
        // Brings the position and the text just set to the widgets before the click, so they are
        // the state Detect starts from and not changes still waiting in the frame.
        f.Frame().Flush();
        f.BitBtn1->click();
        // Runs what the click left in the event queue, such as a colour posted to the bar, so the
        // checks below see the settled window.
        QCoreApplication::processEvents();
        EXPECT_EQ(MemoLines(f), c.log);
        EXPECT_EQ(f.Label3->text(), c.title);
        EXPECT_EQ(rig.port->PayloadsOf(CmdEchoWrite).size(), c.echoWrites);
        EXPECT_EQ(f.ProgressBar1->value(), 37);
        // A fresh window's bar has no colour, so an empty value here shows that Detect did not
        // give it one.
        EXPECT_FALSE(f.ProgressBar1->BarColour().has_value());
        EXPECT_EQ(StatusPanelText(f), "before");
        EXPECT_EQ(rig.lastOutcome, c.log == present ? Outcome::Done : Outcome::NotFound);
    }
}

// A cart that is there but denied or held: the cure between the two lines, for every operation.
// A title's control characters (C0, ESC, DEL, Latin-1's C1) show as in the
// default file name, "_", so the label holds one line inside the room before
// the radio group, and a screen reader hears no control codes either.
TEST(WindowDetect, ShowsATitlesControlCharactersAsTheFileNameDoes)
{
    using namespace std::string_literals;
    // In the first row the newline, the tab and ESC each become one "_", so the 20 bytes still
    // give 20 characters. The second row keeps 0xA0 and 0xE9, which lie above C1, and its literal
    // is split after \x9B so that the 2 is not read as part of the escape. The third turns ten
    // controls into ten "_" but drops the zeros at the end; its s suffix keeps those zeros in the
    // string.
    const struct {
        std::string rom;     // the title's 20 bytes in the cart
        QString shown;       // empty: the title is too wide to be shown whole
        QString whole;       // what a screen reader reads
    } cases[] = {
        {"ROM\nNAME\tHERE\x1B[2J!!!", "ROM_NAME_HERE_[2J!!!", "ROM_NAME_HERE_[2J!!!"},
        {"A\x9B" "2J\x85NEL\x7F\x9F\xA0\xE9" "ABCDEFGH", QString::fromUtf8("A_2J_NEL__\u00A0\u00E9ABCDEFGH"),
         QString::fromUtf8("A_2J_NEL__\u00A0\u00E9ABCDEFGH")},
        {"X\r\n\x07\x08\x0B\x0C\x1F\x80\x90\x9A" "CART\0\0\0\0\0"s, "X__________CART", "X__________CART"},
        {"WWWWWWWWWWWWWWWWWWWW", "", "WWWWWWWWWWWWWWWWWWWW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whole.toStdString());
        // A shorter row would leave part of the demo title behind it in the ROM, and a longer one
        // would write past the title.
        ASSERT_EQ(c.rom.size(), TitleLength);
        GuiRig rig;
        TForm1& f = *rig.form;
        // Puts the title straight into the simulated ROM, before the click, at the address the
        // title query reads.
        std::copy(c.rom.begin(), c.rom.end(), rig.cart->Rom().begin() + TitleAddress);
        // The window is shown before the click because the checks below compare the label's real
        // size and place.
        f.show();
        f.BitBtn1->click();
        QCoreApplication::processEvents();
        QLabel* label = f.Label3;
        const QString text = label->text();
        // Whether the row of W's fits depends on the font in use, so its label may hold either the
        // whole title or a shortened one ending in an ellipsis.
        if (!c.shown.isEmpty())
            EXPECT_EQ(text, c.shown);
        else
            EXPECT_TRUE(text == c.whole || text.endsWith(QChar(0x2026))) << text.toStdString();
        // The accessible name carries the whole title even when the label's text had to be cut.
        EXPECT_EQ(label->accessibleName(), c.whole);
        for (const QString& s : {text, label->accessibleName()})
            EXPECT_FALSE(std::any_of(s.begin(), s.end(), [](QChar ch) { return ch.category() == QChar::Other_Control; }))
                << "a control character in " << s.toStdString();
        // One line, drawn whole, and clear of the radio group beside it.
        EXPECT_LE(label->sizeHint().height(), label->height());
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(text), label->width());
        EXPECT_LT(label->geometry().right(), f.RadioGroup1->x());
        EXPECT_EQ(label->geometry().topLeft(), QPoint(96, 16));
    }
}

// The port refuses with one given error per round. Permission denied and busy put a line of advice
// between the two usual lines, while a plain not found logs those two lines alone.
TEST(WindowDetect, SaysWhyAnAttachedCartDidNotOpen)
{
    // This test builds its form without GuiRig, and Qt needs the application object before the
    // first widget is made.
    EnsureApplication();
    for (const PortError why : {PortError::PermissionDenied, PortError::Busy, PortError::NotFound}) {
        SCOPED_TRACE(PortErrorText(why));
        // The form is given these four objects by name, so they are declared before it and
        // destroyed after it.
        RefusingPort port(why);
        RandomGenerator random;
        ManualClock clock;
        ScriptedDialogHost dialogs;
        TForm1 f(port, random, clock, dialogs);
        QStringList expected = {"ZR USB FLASH Cart is not found!"};
        if (why != PortError::NotFound)
            expected << QString::fromStdString(OpenFailureAdvice(why, port, OpenAdviceFor::Log));
        expected << "";
        QStringList log;
        // Write is not among these buttons: it asks for its file first, and this test expects no
        // dialog at all.
        for (QPushButton* button : {f.BitBtn1, f.BitBtn2, f.BitBtn4}) {  // Detect, Read, Erase
            button->click();
            QCoreApplication::processEvents();
            // The memo is not cleared between operations, so the expected log grows by one copy
            // per button: 2, 4 and 6 lines for not found, 3, 6 and 9 when there is advice.
            log << expected;
            EXPECT_EQ(MemoLines(f), log) << button->text().toStdString();
        }
        // Read gave up before its save dialog, so the user is not asked for a file when no cart
        // can be read.
        EXPECT_TRUE(dialogs.calls.empty());
    }
    const RefusingPort refusing(PortError::PermissionDenied);
    EXPECT_NE(OpenFailureAdvice(PortError::PermissionDenied, refusing, OpenAdviceFor::Log)
                  .find(std::string(InstalledUdevRule()) + " "),
              std::string::npos);
    EXPECT_NE(OpenFailureAdvice(PortError::Busy, refusing, OpenAdviceFor::Log).find("another program"),
              std::string::npos);
}

// The echo check compares whatever its buffer holds, including bytes of an earlier echo. If two
// Detects sent the same pattern, an echo left from the first could pass for an answer to the
// second.
TEST(WindowDetect, TwoDetectsSendDifferentPatterns)
{
    GuiRig rig;
    rig.form->BitBtn1->click();
    rig.form->BitBtn1->click();
    const auto patterns = rig.port->PayloadsOf(CmdEchoWrite);
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_NE(patterns[0], patterns[1]);
    EXPECT_EQ(MemoLines(*rig.form).count("ZR USB FLASH Cart is present!"), 2);
}

// Counts the calls posted to an object: the frame posts the bar its colour.
class PostCounter final : public QObject {
public:
    // The counter sees an event before its target does, so it must be attached before the
    // operation whose posts are to be counted.
    explicit PostCounter(QObject* target) { target->installEventFilter(this); }
    int posts = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt delivers a queued call as a MetaCall event, so other events, such as paints, do not
        // count.
        if (event->type() == QEvent::MetaCall)
            ++posts;
        // Returning false passes the event on to the bar; true would swallow the colour that is
        // being counted.
        return false;
    }
};

// The bar keeps the colour and position the last Read left; Detect touches
// neither, nor posts it a colour of its own.
TEST(WindowDetect, KeepsTheBarOfTheOperationBefore)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    TempDir dir;
    PostCounter colours(f.ProgressBar1);
    f.ComboBox1->setEditText("8192");
    rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("before.zr"))};
    f.BitBtn2->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(f.ProgressBar1->BarColour(), QColor(0, 0x80, 0));
    ASSERT_EQ(f.ProgressBar1->value(), 100);
    ASSERT_EQ(colours.posts, 1) << "Read posts its colour";

    // Clears the one post of the Read, so the count checked below belongs to Detect alone.
    colours.posts = 0;
    f.BitBtn1->click();
    QCoreApplication::processEvents();
    // The lines of the Read are still in the memo, so only the last two are compared.
    EXPECT_EQ(MemoLines(f).mid(MemoLines(f).size() - 2), QStringList({"ZR USB FLASH Cart is present!", ""}));
    EXPECT_EQ(f.ProgressBar1->BarColour(), QColor(0, 0x80, 0));
    EXPECT_EQ(colours.posts, 0);
    EXPECT_EQ(f.ProgressBar1->value(), 100);
    EXPECT_TRUE(StatusPanelText(f).isEmpty());
}

// Runs a whole Read for each memory: the title query, the save dialog with its suggested name, the
// dump and the log. Kind 0 is the ROM with the ending .zr, kind 1 the SRAM with .ram.
TEST(WindowRead, DumpsRomAndSramToTheChosenFile)
{
    struct Case {
        int kind;
        const char* size;
        const char* defaultName;
        std::size_t fileBytes;
    };
    // Sizes go up to whole blocks of 2048 bytes: 8192 is exactly 4 blocks, while 5000 needs 3, so
    // the file gets 6144 bytes.
    const Case cases[] = {{0, "8192", "ZR DEMO CART.zr", 8192}, {1, "5000", "ZR DEMO CART.ram", 6144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultName);
        GuiRig rig;
        TForm1& f = *rig.form;
        TempDir dir;
        const std::string path = dir.File("dump.bin");
        f.RadioGroup1->SetItemIndex(c.kind);
        f.ComboBox1->setEditText(c.size);
        // The answer has to be in place before the click, because the save dialog is asked for
        // while the Read runs.
        rig.dialogs.fileAnswers = {QString::fromStdString(path)};
        f.BitBtn2->click();
        QCoreApplication::processEvents();

        const auto saves = rig.dialogs.CallsOf(Kind::Save);
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0].text, c.defaultName);
        EXPECT_EQ(f.SaveDialog1->FileName().toStdString(), path);
        EXPECT_EQ(f.Label3->text(), "ZR DEMO CART");
        const auto memory = c.kind == 0 ? rig.cart->Rom() : rig.cart->Sram();
        EXPECT_EQ(ReadFileBytes(path), std::vector<std::uint8_t>(memory.begin(), memory.begin() + c.fileBytes));
        EXPECT_EQ(LogWithoutTimes(f),
                  QStringList({"Reading...", QString::fromStdString("Save file: " + path), "Time: <time>",
                               QString("Read size %1 is done.").arg(c.fileBytes), "Time: <time>", ""}));
        EXPECT_EQ(f.ProgressBar1->value(), 100);
        EXPECT_EQ(f.ProgressBar1->BarColour(), QColor(0, 0x80, 0));
        EXPECT_TRUE(StatusPanelText(f).isEmpty());
        // The title query reads one ROM block of its own.
        const std::size_t blocks = c.fileBytes / 2048;
        // For the ROM this is 4 blocks and the title, 5 reads in all. For the SRAM it is the one
        // title read here and 3 SRAM reads below.
        EXPECT_EQ(rig.port->PayloadsOf(CmdReadRom).size(), c.kind == 0 ? blocks + 1 : 1);
        EXPECT_EQ(rig.port->PayloadsOf(CmdReadSram).size(), c.kind == 0 ? 0 : blocks);
    }
}

// The title is read before the dialog opens, so the label is filled although nothing is saved. The
// bar already has the Read's green but stays at 0.
TEST(WindowRead, DialogCancelledLogsTheHint)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    rig.dialogs.fileAnswers = {std::nullopt};
    f.BitBtn2->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(MemoLines(f), QStringList({"You should save file.", ""}));
    EXPECT_EQ(f.Label3->text(), "ZR DEMO CART");
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_EQ(f.ProgressBar1->BarColour(), QColor(0, 0x80, 0));
}

// The cart's own files are mapped: a dump over one would end the window by SIGBUS.
TEST(WindowRead, ASaveAnswerOnTheSimulatedCartsFileIsRefused)
{
    // Declared before the rig, so the folder outlives the cart whose files are mapped from it.
    TempDir dir;
    const std::filesystem::path folder = dir.File("cart");
    GuiRig rig({.faults = {}, .folder = folder});
    TForm1& f = *rig.form;
    PortOptions options;
    options.sim.simulate = true;
    options.sim.folder = folder;
    // The check refers to options and does not copy them, so it may run only while they exist.
    f.SetOutputCheck([&options](const std::string& path) { return OutputClash(options, path); });
    // A copy of the ROM file taken before the Read, to show afterwards that the refused answer did
    // not change a byte.
    const auto rom = ReadFileBytes((folder / "rom.bin").string());
    f.ComboBox1->setEditText("4096");
    const std::string dump = dir.File("dump.zr");
    // One answer for each of the two Reads. A refused answer ends its Read like a cancelled
    // dialog, without asking again, so the second answer is still there for the second click.
    rig.dialogs.fileAnswers = {QString::fromStdString((folder / "rom.bin").string()), QString::fromStdString(dump)};
    f.BitBtn2->click();
    QCoreApplication::processEvents();

    const auto errors = rig.dialogs.CallsOf(Kind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text.toStdString(),
              (folder / "rom.bin").string() + " is the simulated cart's ROM file; choose another file.");
    EXPECT_EQ(MemoLines(f), QStringList({"You should save file.", ""}));
    EXPECT_EQ(ReadFileBytes((folder / "rom.bin").string()), rom);

    // The window carries on.
    f.BitBtn2->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadFileBytes(dump), std::vector<std::uint8_t>(rom.begin(), rom.begin() + 4096));
    EXPECT_EQ(rig.dialogs.CallsOf(Kind::Error).size(), 1u);
}

// The 5000 byte image is written as 3 whole blocks, hence the 6144 in the log. Only the 5000 bytes
// that came from the file are compared with the SRAM.
TEST(WindowWrite, ProgramsTheSramFromTheChosenFile)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    TempDir dir;
    const std::string image = dir.File("save.ram");
    const auto bytes = PatternBytes(5000, 7);
    WriteFileBytes(image, bytes);
    // Chooses the SRAM through the menu action, where other tests use the radio group.
    f.SRAM1->trigger();
    rig.dialogs.fileAnswers = {QString::fromStdString(image)};
    f.BitBtn3->click();
    QCoreApplication::processEvents();

    ASSERT_EQ(rig.dialogs.CallsOf(Kind::Open).size(), 1u);
    EXPECT_EQ(LogWithoutTimes(f), QStringList({QString::fromStdString("Open file: " + image), "Time is <time>",
                                               "Writing...", "Write size 6144 is done.", "Time is <time>", ""}));
    const auto sram = rig.cart->Sram();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), sram.begin()));
    EXPECT_EQ(f.ProgressBar1->value(), 100);
    EXPECT_EQ(f.ProgressBar1->BarColour(), QColor(0xFF, 0, 0));
    EXPECT_TRUE(StatusPanelText(f).isEmpty());
    EXPECT_EQ(f.OpenDialog1->FileName().toStdString(), image);
}

TEST(WindowWrite, DialogClosedLeavesAnEmptyRedBarAndNoLog)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    // Starts the bar away from 0, so that the 0 expected below shows a real reset.
    f.Frame().SetProgressPosition(60);
    f.Frame().Flush();
    rig.dialogs.fileAnswers = {std::nullopt};
    f.BitBtn3->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(MemoLines(f).isEmpty());
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_EQ(f.ProgressBar1->BarColour(), QColor(0xFF, 0, 0));
    // The file is asked for before any data moves, so a closed dialog leaves the cart untouched.
    EXPECT_EQ(rig.port->TransferCalls(), 0u);
}

// Erase then Write of the ROM through the window; the test clock runs the 40
// seconds of the wait and the cart's erase time at once.
TEST(WindowErase, EraseThenWriteTheRom)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    const auto start = rig.clock.Now();
    std::vector<int> positions;
    DuringEveryPump(f, [&](int) {
        // Brings the bar up to date within the pump, so the recorded value is the position at that
        // moment and not an older one.
        f.Frame().Flush();
        positions.push_back(f.ProgressBar1->value());
    });
    f.BitBtn4->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(MemoLines(f), QStringList({"Erasing...", "Erasing is done.", ""}));
    EXPECT_GE(rig.clock.Now() - start, std::chrono::seconds(41));
    ASSERT_GE(positions.size(), 40u);
    // The positions fit index * 100 / 40 in whole numbers: 100 / 40 gives 2 here, and 3900 / 40
    // gives 97 at index 39.
    EXPECT_EQ(positions[1], 2);
    EXPECT_EQ(positions[39], 97);
    EXPECT_EQ(f.ProgressBar1->value(), 100);
    EXPECT_EQ(f.ProgressBar1->BarColour(), QColor(0xFF, 0xFF, 0xFF));
    // This is a view of the cart's memory and not a copy, so the checks after the Write below see
    // the new contents through it.
    const auto rom = rig.cart->Rom();
    EXPECT_TRUE(std::all_of(rom.begin(), rom.end(), [](std::uint8_t b) { return b == 0xFF; }));

    TempDir dir;
    const std::string image = dir.File("game.zr");
    const auto bytes = PatternBytes(3000, 3);
    WriteFileBytes(image, bytes);
    rig.dialogs.fileAnswers = {QString::fromStdString(image)};
    f.BitBtn3->click();
    EXPECT_TRUE(MemoLines(f).contains("Write size 8388608 is done."));
    // The 3000 byte image fills 2 blocks, 4096 bytes, and is repeated over the whole ROM: 8388608
    // / 4096 makes 2048 copies. The first, second and last are checked, and bytes 3000 to 4095 of
    // each must still be 0xFF.
    for (std::size_t at : {std::size_t{0}, std::size_t{4096}, kRomSize - 4096}) {
        SCOPED_TRACE(at);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(at)));
        EXPECT_TRUE(std::all_of(rom.begin() + static_cast<std::ptrdiff_t>(at + 3000),
                                rom.begin() + static_cast<std::ptrdiff_t>(at + 4096),
                                [](std::uint8_t b) { return b == 0xFF; }));
    }
}

TEST(WindowErase, SramErasesInTwoSeconds)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    f.RadioGroup1->SetItemIndex(1);
    const auto start = rig.clock.Now();
    f.Erase1->trigger();
    EXPECT_EQ(MemoLines(f), QStringList({"Erasing...", "Erasing is done.", ""}));
    // An exact comparison works because the time comes from the rig's clock and not from the
    // machine's.
    EXPECT_EQ(rig.clock.Now() - start, std::chrono::seconds(2));
    const auto sram = rig.cart->Sram();
    EXPECT_TRUE(std::all_of(sram.begin(), sram.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(f.ProgressBar1->value(), 100);
    EXPECT_TRUE(StatusPanelText(f).isEmpty());
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// A cart that goes away in the middle: the window ends idle and claims nothing.
TEST(WindowFaults, UnplugMidOperationEndsIdleWithoutSuccess)
{
    struct Case {
        const char* name;
        // A pointer to member lets a row name its button before any form exists; each round
        // applies it to its own form.
        QPushButton* TForm1::*button;
        int memoryKind;
        std::uint64_t unplugAt;
    };
    const Case cases[] = {{"read rom", &TForm1::BitBtn2, 0, 9},
                          {"write sram", &TForm1::BitBtn3, 1, 5},
                          {"erase rom poll", &TForm1::BitBtn4, 0, 3}};
    TempDir dir;
    WriteFileBytes(dir.File("image.ram"), PatternBytes(8192));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiRig rig({{{sim::FaultKind::Unplug, c.unplugAt}}});
        TForm1& f = *rig.form;
        f.RadioGroup1->SetItemIndex(c.memoryKind);
        f.ComboBox1->setEditText("8192");
        // Write needs a file that exists, while Read gets a new name to dump to. Erase gets an
        // answer too, though it asks for no file.
        rig.dialogs.fileAnswers = {QString::fromStdString(
            c.button == &TForm1::BitBtn3 ? dir.File("image.ram") : dir.File("dump.zr"))};
        (f.*(c.button))->click();
        const QStringList log = MemoLines(f);
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.back(), "");
        // The success lines of Read, Write and Erase all end in "is done.", so this one check
        // covers the three rows.
        for (const QString& line : log)
            EXPECT_FALSE(line.endsWith("is done.")) << line.toStdString();
        EXPECT_EQ(rig.lastOutcome, Outcome::Failed);
        // The idle state after a failure: Detect and Read can be started again and there is
        // nothing left to cancel.
        EXPECT_FALSE(f.BitBtn5->isEnabled());
        EXPECT_TRUE(f.BitBtn1->isEnabled());
        EXPECT_TRUE(f.Read1->isEnabled());
        EXPECT_FALSE(f.Cancel1->isEnabled());
    }
}

}  // namespace
}  // namespace zr::test
