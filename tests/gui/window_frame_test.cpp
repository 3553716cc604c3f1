// The window's operation frame: the posted colour, the painting pace, the pause, the dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include "gui/colour_bar.h"
#include "gui/file_dialog.h"
#include "gui/window_frame.h"
#include "gui_rig.h"
#include "ops/operation_frame.h"
#include "sim/sim_port.h"
#include "support/temp_dir.h"

namespace zr::test {
namespace {

TEST(WindowFrameColour, IsPostedNotApplied)
{
    GuiRig rig;
    ColourBar* bar = rig.form->ProgressBar1;
    rig.form->Frame().SetProgressColour(kWriteColour);
    EXPECT_FALSE(bar->BarColour().has_value()) << "not before the events are processed";
    // Waiting for the bar: the colour was posted to it.
    QCoreApplication::sendPostedEvents(bar, QEvent::MetaCall);
    EXPECT_EQ(bar->BarColour(), QColor(0xFF, 0, 0));

    rig.form->Frame().SetProgressColour(kReadColour);
    EXPECT_EQ(bar->BarColour(), QColor(0xFF, 0, 0));
    rig.form->Frame().ProcessMessages();
    EXPECT_EQ(bar->BarColour(), QColor(0, 0x80, 0));
}

int Distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Each colour, the white of Erase too, must stand out from the groove and the border.
TEST(WindowFrameColour, EveryColourIsVisibleAgainstTheGroove)
{
    GuiRig rig;
    ColourBar* bar = rig.form->ProgressBar1;
    const std::optional<std::uint32_t> colours[] = {std::nullopt, kReadColour, kWriteColour, kEraseColour};
    for (const auto& colour : colours) {
        SCOPED_TRACE(colour ? *colour : 0xFFFFFFFFu);
        if (colour) {
            rig.form->Frame().SetProgressColour(*colour);
            QCoreApplication::processEvents();
        }
        bar->setValue(50);
        const QImage image = bar->grab().toImage();
        const int midY = image.height() / 2;
        const QColor filled = image.pixelColor(image.width() / 4, midY);
        const QColor empty = image.pixelColor(image.width() * 3 / 4, midY);
        const QColor edge = image.pixelColor(0, midY);
        EXPECT_EQ(filled, bar->ShownColour());
        if (colour) {
            EXPECT_EQ(filled, ColourFromRef(*colour));
        }
        EXPECT_GT(Distance(filled, empty), 120);
        EXPECT_GT(Distance(filled, edge), 120);
    }
}

TEST(WindowFrameValues, PositionsAboveTheRangeShowFull)
{
    GuiRig rig;
    WindowFrame& frame = rig.form->Frame();
    frame.SetProgressPosition(102);
    frame.Flush();
    EXPECT_EQ(rig.form->ProgressBar1->value(), 100);
    frame.SetProgressPosition(0);
    frame.Flush();
    EXPECT_EQ(rig.form->ProgressBar1->value(), 0);
}

// Every value is set in order, whatever reaches the screen, and the last one is shown.
TEST(WindowFrameValues, EveryValueIsKeptInOrderAndTheLastOneShown)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    TempDir dir;
    f.ComboBox1->setEditText("65536");
    rig.dialogs.fileAnswers = {QString::fromStdString(dir.File("order.zr"))};
    std::vector<std::string> status;
    std::vector<int> positions;
    // Each value as the frame keeps it: shown at once.
    DuringEveryPump(f, [&](int) {
        f.Frame().Flush();
        status.push_back(StatusPanelText(f).toStdString());
        positions.push_back(f.ProgressBar1->value());
    });
    f.BitBtn2->click();
    ASSERT_EQ(status.size(), 32u);
    for (int n = 0; n < 32; ++n) {
        EXPECT_EQ(status[n], std::to_string(n * 2048) + " bytes");
        EXPECT_EQ(positions[n], n * 2048 / 655);
    }
    EXPECT_TRUE(StatusPanelText(f).isEmpty());
    EXPECT_EQ(f.ProgressBar1->value(), 100);
}

TEST(WindowFrameValues, HeldBackValuesStillReachTheScreen)
{
    GuiRig rig;
    WindowFrame& frame = rig.form->Frame();
    frame.SetStatusText("first");
    frame.SetStatusText("second");
    frame.SetProgressPosition(40);
    // With no further call, the pace's timer paints the last value.
    QElapsedTimer waited;
    waited.start();
    while (StatusPanelText(*rig.form) != "second" && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(StatusPanelText(*rig.form), "second");
    EXPECT_EQ(rig.form->ProgressBar1->value(), 40);

    frame.SetStatusText("third");
    frame.SetControlsIdle();
    EXPECT_EQ(StatusPanelText(*rig.form), "third") << "the end of an operation shows the last value";
}

// Counts the paints of one widget.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A new position reaches the bar with the window's next paint, beside the
// status text, never as a paint of its own inside the operation's step.
TEST(WindowFramePace, TheBarPaintsWithTheNextPaintNotAtOnce)
{
    GuiRig rig;
    rig.form->show();
    QCoreApplication::processEvents();
    PaintCounter bar(rig.form->ProgressBar1);
    WindowFrame& frame = rig.form->Frame();
    frame.SetProgressPosition(37);
    frame.SetStatusText("75776 bytes");
    frame.Flush();
    EXPECT_EQ(rig.form->ProgressBar1->value(), 37);
    EXPECT_EQ(bar.paints, 0) << "painted inside the step";
    frame.ProcessMessages();
    EXPECT_EQ(bar.paints, 1);
}

// At the link's own pace the status text changes every 3 ms; it reaches the
// screen at most once per paint interval (one paint per interval, not two).
TEST(WindowFramePace, APacedReadPaintsAtMostOncePerInterval)
{
    EnsureApplication();
    sim::SimOptions options;
    options.timing = sim::Timing::FullSpeed;
    sim::SimCart cart(options);
    SimPort port(cart);
    RandomGenerator random;
    ScriptedDialogHost dialogs;
    TempDir dir;
    dialogs.fileAnswers = {QString::fromStdString(dir.File("paced.zr"))};
    WindowOptions windowOptions;
    std::optional<Outcome> outcome;
    windowOptions.operationEnded = [&outcome](const OperationResult& result) { outcome = result.outcome; };
    TForm1 form(port, random, SystemClock(), dialogs, std::move(windowOptions));
    form.show();
    form.ComboBox1->setEditText("393216");  // 192 blocks, about 0.6 s
    QCoreApplication::processEvents();
    PaintCounter status(form.findChild<QLabel*>("StatusPanel0"));

    QElapsedTimer took;
    took.start();
    form.BitBtn2->click();
    const auto elapsed = std::chrono::milliseconds(took.elapsed());
    ASSERT_EQ(outcome, Outcome::Done) << MemoLines(form).join("|").toStdString();

    const int allowed = static_cast<int>(elapsed / WindowFrame::kPaintInterval) + 2;  // and the last value
    EXPECT_GE(status.paints, 1);
    EXPECT_LE(status.paints, allowed) << "in " << elapsed.count() << " ms";
}

TEST(WindowFrameServices, LogTitleKindAndSize)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    WindowFrame& frame = f.Frame();
    frame.LogLine("");
    frame.LogLine("one");
    frame.LogLine("");
    EXPECT_EQ(MemoLines(f), QStringList({"", "one", ""}));

    frame.SetTitleLabel("\xC9t\xE9");  // Latin-1 bytes, one character each
    EXPECT_EQ(f.Label3->text(), QString::fromUtf8("\u00C9t\u00E9"));

    f.ComboBox1->setEditText("  $10");
    EXPECT_EQ(frame.DumpSizeText(), "  $10");
    f.ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(frame.DumpSizeText(), "8192");

    // Typed by hand, the text is taken as typed: the items complete nothing.
    f.show();
    f.activateWindow();
    f.ComboBox1->lineEdit()->setFocus();
    QCoreApplication::processEvents();
    f.ComboBox1->lineEdit()->clear();
    for (const char* key : {"8", "1"}) {
        QKeyEvent press(QEvent::KeyPress, key[0] == '8' ? Qt::Key_8 : Qt::Key_1, Qt::NoModifier, key);
        QCoreApplication::sendEvent(f.ComboBox1->lineEdit(), &press);
    }
    EXPECT_EQ(frame.DumpSizeText(), "81");

    // A Cancel pressed as an operation ends is dropped when the next one begins.
    frame.RequestCancel();
    EXPECT_TRUE(frame.CancelRequested());
    frame.SetControlsBusy();
    EXPECT_FALSE(frame.CancelRequested());
    frame.SetControlsIdle();
    frame.RequestCancel();
    f.BitBtn1->click();  // Detect
    EXPECT_EQ(MemoLines(f).mid(MemoLines(f).size() - 2), QStringList({"ZR USB FLASH Cart is present!", ""}));
    EXPECT_FALSE(frame.TimeText().empty());
}

// A new line always comes into view, also when the user has scrolled back
// through the log: otherwise an operation's report, an error line as much as a
// success, appears where nobody sees it.
TEST(WindowFrameServices, NewLogLinesComeIntoView)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    f.show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 40; ++i)
        f.Frame().LogLine("line " + std::to_string(i));
    QScrollBar* scroll = f.Memo1->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the log must be longer than the box";
    EXPECT_EQ(scroll->value(), scroll->maximum());

    scroll->setValue(0);
    rig.dialogs.fileAnswers = {std::nullopt};
    f.BitBtn3->click();  // Write, its dialog cancelled: nothing is logged, nothing moves
    EXPECT_EQ(scroll->value(), 0);
    f.BitBtn1->click();
    EXPECT_EQ(MemoLines(f).mid(40), QStringList({"ZR USB FLASH Cart is present!", ""}));
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

// The title comes from the cart: whatever it holds is shown as characters, never as markup.
TEST(WindowFrameServices, TitleIsShownAsTextNotMarkup)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    const std::string title = "<b>X</b>&amp;<img src=a>";
    f.Frame().SetTitleLabel(title);
    const QString expected = QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size()));
    EXPECT_EQ(f.Label3->text(), expected);
    EXPECT_EQ(f.Label3->textFormat(), Qt::PlainText);
    const int literalWidth = QFontMetrics(f.Label3->font()).horizontalAdvance(expected);
    EXPECT_GE(f.Label3->sizeHint().width(), literalWidth) << "the label draws every character of the title";
    EXPECT_GE(f.Label3->width(), literalWidth);
}

TEST(WindowFrameServices, FileChoicesGoThroughTheDialogs)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    WindowFrame& frame = f.Frame();
    rig.dialogs.fileAnswers = {QString("/tmp/x/chosen.zr"), std::nullopt, QString("/tmp/in.bin")};
    // Qt's dialogs give "/" everywhere; the operations (and so the log) get
    // the platform's own separators.
    const auto native = [](const char* path) { return QDir::toNativeSeparators(path).toStdString(); };
    EXPECT_EQ(frame.ChooseSaveFile("T\xC3\xADtulo.zr"), native("/tmp/x/chosen.zr"));
    EXPECT_EQ(rig.dialogs.calls.back().text, QString::fromUtf8("T\u00EDtulo.zr"));
    EXPECT_EQ(frame.ChooseSaveFile("again.zr"), std::nullopt);
    EXPECT_EQ(f.SaveDialog1->FileName(), "again.zr") << "the preset stays after a cancel";
    EXPECT_EQ(frame.ChooseOpenFile(), native("/tmp/in.bin"));
    EXPECT_EQ(rig.dialogs.calls.back().kind, ScriptedDialogHost::Call::Kind::Open);
}

TEST(WindowFramePause, TestClockAdvancesAtOnce)
{
    GuiRig rig;
    const auto before = rig.clock.Now();
    QElapsedTimer real;
    real.start();
    rig.form->Frame().PauseOneSecond();
    EXPECT_EQ(rig.clock.Now() - before, std::chrono::seconds(1));
    EXPECT_LT(real.elapsed(), 500);
}

TEST(WindowFramePause, RealClockKeepsServingTimersForASecond)
{
    GuiRig rig;
    TForm1 form(*rig.port, rig.random, SystemClock(), rig.dialogs);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    QElapsedTimer real;
    real.start();
    form.Frame().PauseOneSecond();
    EXPECT_GE(real.elapsed(), 990);
    EXPECT_GE(ticks, 5) << "timer and paint events go on through the pause";
}

}  // namespace
}  // namespace zr::test
