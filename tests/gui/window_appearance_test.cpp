// The window under any palette: captions legible in their designed colours,
// the bar readable; and where the window goes on a screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
#include <private/qhighdpiscaling_p.h>
#include <qpa/qwindowsysteminterface.h>
#endif
#include <functional>
#include <string>

#include "gui/caption_button.h"
#include "gui/colour_bar.h"
#include "dark_palette.h"
#include "gui/pictures.h"
#include "gui/radio_group.h"
#include "gui/window_placement.h"
#include "gui_rig.h"

namespace zr::test {
namespace {

TEST(FitOnScreen, MovesJustEnoughToBeWhollyVisible)
{
    const QRect screen(0, 0, 1920, 1080);
    const struct {
        const char* what;
        QRect frame;
        QRect available;
        QPoint expected;
    } cases[] = {
        {"fits: stays", {277, 203, 533, 377}, screen, {277, 203}},
        {"off the bottom", {277, 203, 1066, 950}, screen, {277, 130}},
        {"off the right", {1700, 203, 533, 377}, screen, {1387, 203}},
        {"off both", {277, 203, 533, 377}, {0, 0, 800, 480}, {267, 103}},
        {"above and left of the area", {-50, -20, 533, 377}, {0, 30, 1920, 1050}, {0, 30}},
        {"on a second screen", {1300, 900, 533, 377}, {1280, 0, 1280, 1024}, {1300, 647}},
        {"larger than the area: its top left", {277, 203, 900, 600}, {0, 0, 800, 480}, {0, 0}},
        {"exactly the area", {0, 0, 800, 480}, {0, 0, 800, 480}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitOnScreen(c.frame, c.available), c.expected) << c.what;
}

// Until a move of the window has been carried out: at once offscreen, after
// the window manager's answer on X.
void Settle()
{
    QDeadlineTimer settle(QGuiApplication::platformName() == QLatin1String("xcb") ? 500 : 0);
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while (!settle.hasExpired());
}

// Until the window is on the screen with the frame its platform puts around
// it: under a window manager (on X) that comes some time after the window is
// shown, and the window then moves to fit it.
void WaitForTheFrame(TForm1& f)
{
    const bool managed = QGuiApplication::platformName() == QLatin1String("xcb");
    QDeadlineTimer deadline(10000);
    const auto framed = [&] {
        return f.windowHandle() && f.windowHandle()->isExposed() &&
               (!managed || !f.windowHandle()->frameMargins().isNull());
    };
    while (!framed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    ASSERT_TRUE(framed()) << "the window was not shown with its frame in time";
    Settle();
}

// The window's placement on the screen the test runs with (set by ctest):
// ZR_EXPECT_X / ZR_EXPECT_Y are a coordinate of the frame's top left, or
// "right" / "bottom" when the frame must end at the available area's edge.
TEST(WindowPlacement, WhollyOnTheScreenAndMovedOnlyAsFarAsNeeded)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    f.show();
    WaitForTheFrame(f);
    const QRect frame = f.frameGeometry();
    const QRect available = f.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(frame)) << "frame " << frame.x() << ',' << frame.y() << ' ' << frame.width()
                                           << 'x' << frame.height() << " on " << available.width() << 'x'
                                           << available.height();
    const auto expect = [](const char* name, int at, int edge) {
        const char* value = std::getenv(name);
        if (!value)
            return;
        if (std::string(value) == "right" || std::string(value) == "bottom")
            EXPECT_EQ(at, edge) << name;
        else
            EXPECT_EQ(at, std::atoi(value)) << name;
    };
    expect("ZR_EXPECT_X", frame.x(), available.right() - frame.width() + 1);
    expect("ZR_EXPECT_Y", frame.y(), available.bottom() - frame.height() + 1);

    // The console is drawn with one pixel of its own for each of the screen's.
    const qreal ratio = f.screen()->devicePixelRatio();
    const QPixmap picture = f.Image1->pixmap();
    EXPECT_EQ(picture.devicePixelRatio(), ratio);
    EXPECT_EQ(picture.size(), (QSizeF(75, 77) * ratio).toSize());
}

// Where the window is moved to stays as it is, until what it is fitted
// against changes: another screen, a screen of another size or scale; then
// it comes back wholly onto the screen.
TEST(WindowPlacement, FittedAgainWhenItsScreenChanges)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    f.show();
    WaitForTheFrame(f);
    QScreen* screen = f.screen();
    const QRect available = screen->availableGeometry();
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"another screen", [&] { emit f.windowHandle()->screenChanged(screen); }},
        {"the screen's area", [&] { emit screen->availableGeometryChanged(available); }},
        {"the screen's size", [&] { emit screen->geometryChanged(screen->geometry()); }},
        {"the screen's scale", [&] { emit screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch()); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        f.move(available.right() - 100, available.bottom() - 60);
        Settle();
        ASSERT_FALSE(available.contains(f.frameGeometry())) << "a move of the user's own is left alone";
        c.change();
        Settle();
        EXPECT_TRUE(available.contains(f.frameGeometry()));
        EXPECT_EQ(f.frameGeometry().bottomRight(), available.bottomRight()) << "moved only as far as needed";
    }
}

// Moved to a screen of another pixel ratio, the picture is drawn anew for it
// (run by ctest on two screens, the second of ratio 2).
TEST(WindowPlacement, ThePictureFollowsTheScreensPixelRatio)
{
    EnsureApplication();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        GTEST_SKIP() << "needs two screens";
    GuiRig rig;
    TForm1& f = *rig.form;
    f.show();
    QCoreApplication::processEvents();
    for (QScreen* screen : {screens[1], screens[0]}) {
        SCOPED_TRACE(screen->name().toStdString());
        f.windowHandle()->setScreen(screen);
        QCoreApplication::processEvents();
        ASSERT_EQ(f.Image1->devicePixelRatioF(), screen->devicePixelRatio()) << "the window took the screen's ratio";
        EXPECT_EQ(f.Image1->pixmap().devicePixelRatio(), screen->devicePixelRatio());
        EXPECT_EQ(f.Image1->pixmap().size(), (QSizeF(75, 77) * screen->devicePixelRatio()).toSize());
    }
}

// The ratio can change on the window's own screen (a rescaled screen; on
// Wayland a window's new ratio comes after it has entered a screen): from Qt
// 6.6 on, the window hears of that alone, and the picture follows it too.
TEST(WindowPlacement, ThePictureFollowsARatioChangeOnItsScreen)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    GuiRig rig;
    TForm1& f = *rig.form;
    f.show();
    QCoreApplication::processEvents();
    QScreen* screen = f.screen();
    // The platform's word that the window's ratio is now the screen's new one.
    const auto rescale = [&](qreal factor) {
        QHighDpiScaling::setScreenFactor(screen, factor);
        QWindowSystemInterface::handleWindowDevicePixelRatioChanged<QWindowSystemInterface::SynchronousDelivery>(
            f.windowHandle());
        QCoreApplication::processEvents();
    };
    const qreal before = f.Image1->devicePixelRatioF();
    const auto restore = qScopeGuard([&] { rescale(1); });
    for (const qreal ratio : {2 * before, before}) {
        SCOPED_TRACE(ratio);
        rescale(ratio / before);
        ASSERT_EQ(f.Image1->devicePixelRatioF(), ratio) << "the window took the new ratio";
        EXPECT_EQ(f.Image1->pixmap().devicePixelRatio(), ratio);
        EXPECT_EQ(f.Image1->pixmap().size(), (QSizeF(75, 77) * ratio).toSize());
    }
#else
    GTEST_SKIP() << "before Qt 6.6 a window's ratio changes only with its screen";
#endif
}

// How many of the widget's pixels stand out (3:1) from the colour 'from'.
int PixelsStandingOut(QWidget* widget, const QColor& from)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ContrastRatio(image.pixelColor(x, y), from) >= 3.0)
                ++count;
    return count;
}

bool ShowsColour(QWidget* widget, const QColor& colour)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

class Palettes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        EnsureApplication();
        saved_ = QApplication::palette();
        if (GetParam())
            QApplication::setPalette(DarkPalette());
    }
    void TearDown() override { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

TEST_P(Palettes, EveryButtonCaptionIsLegibleInItsDesignedColour)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    f.show();
    QCoreApplication::processEvents();
    const struct {
        QPushButton* button;
        QColor colour;
    } buttons[] = {{f.BitBtn1, QColor(0, 0, 0)},
                   {f.BitBtn2, QColor(0, 0x80, 0)},
                   {f.BitBtn3, QColor(0xFF, 0, 0)},
                   {f.BitBtn4, QColor(0xFF, 0xFF, 0xFF)},
                   {f.BitBtn5, QColor(0x80, 0, 0x80)}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.button->text().toStdString());
        // The face as the style paints it (a shade or a gradient of the
        // palette's colour), beside the caption on its middle row.
        const QImage drawn = b.button->grab().toImage();
        const QColor face = drawn.pixelColor(drawn.width() / 10, drawn.height() / 2);
        // The caption's strokes: a bold 13-pixel word that reads covers some
        // eighty to two hundred such pixels; one lost in its face, next to none.
        EXPECT_GT(PixelsStandingOut(b.button, face), 60) << "on the face " << face.name().toStdString();
        EXPECT_TRUE(ShowsColour(b.button, b.colour)) << "the caption keeps its colour";
    }
    // Labels, the group's caption and its items follow the palette's text colour.
    for (QWidget* w : {static_cast<QWidget*>(f.Label1), static_cast<QWidget*>(f.Label2),
                       static_cast<QWidget*>(f.RadioGroup1)})
        EXPECT_GE(ContrastRatio(w->palette().color(w->foregroundRole()), w->palette().color(w->backgroundRole())),
                  4.5)
            << w->objectName().toStdString();
}

TEST_P(Palettes, AnEmptyBarDiffersFromAFullWhiteOneAndStandsOutFromTheWindow)
{
    GuiRig rig;
    TForm1& f = *rig.form;
    f.show();
    ColourBar* bar = f.ProgressBar1;
    const QImage empty = bar->grab().toImage();
    bar->SetBarColour(Qt::white);
    bar->setValue(100);
    const QImage full = bar->grab().toImage();
    const QPoint middle(bar->width() / 2, bar->height() / 2);
    EXPECT_GE(ContrastRatio(empty.pixelColor(middle), full.pixelColor(middle)), 2.0);
    const QColor window = ClientArea(f)->palette().color(QPalette::Window);
    EXPECT_GE(ContrastRatio(empty.pixelColor(0, middle.y()), window), 3.0) << "the bar's border";
}

// Docks and software centres match the window, its entry, its metainfo and
// its icon by one id: the same in all four.
TEST(DesktopIdentity, OneIdForTheWindowTheEntryTheMetainfoAndTheIcon)
{
    EnsureApplication();
    ApplyDesktopIdentity();
    const QString id = AppId();
    EXPECT_EQ(QGuiApplication::desktopFileName(), id);
    EXPECT_TRUE(id.count('.') >= 2 && !id.contains('/')) << "a reverse-DNS id: " << id.toStdString();
    EXPECT_FALSE(QGuiApplication::windowIcon().pixmap(QSize(48, 48)).isNull());

    const QString packaging = QStringLiteral(ZRCART_SOURCE_DIR "/packaging/");
    const auto read = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromUtf8(file.readAll());
    };
    const QString entry = read(packaging + id + ".desktop");
    EXPECT_TRUE(entry.contains("\nIcon=" + id + "\n")) << "the entry's Icon= names the icon";
    EXPECT_TRUE(entry.contains("\nExec=zrcart-gui"));
    // Qt names an X11 window's class after the program; the entry says so for X11 docks.
    EXPECT_TRUE(entry.contains("\nStartupWMClass=zrcart-gui\n"));
    const QString metainfo = read(packaging + id + ".metainfo.xml");
    EXPECT_TRUE(metainfo.contains("<id>" + id + "</id>"));
    EXPECT_TRUE(metainfo.contains("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"));
    EXPECT_TRUE(QFile::exists(packaging + "icons/" + id + ".svg"));
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, Palettes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace zr::test
