#include "gui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

int FitSpan(int start, int length, int areaStart, int areaLength)
{
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

// The window's outer rectangle, title bar and borders included, at the frame
// position 'at': the window manager's margins where they are known (none
// before the window is first shown, none on platforms without a frame).
QRect FrameAt(const QWidget& window, QPoint at)
{
    const QWindow* handle = window.windowHandle();
    const QMargins margins = handle ? handle->frameMargins() : QMargins();
    return {at, window.size().grownBy(margins)};
}

// Keeps the window wholly on the screen: at first at its designed position,
// then, whenever what it is fitted against changes (the frame the window
// manager adds becomes known, the window goes to another screen, a screen
// changes its size or scale), again where it is, moved just enough. A move
// the user makes is left alone.
class Placement final : public QObject {
public:
    Placement(QWidget& window, QPoint designed) : QObject(&window), window_(window), designed_(designed)
    {
        window_.installEventFilter(this);
    }

    void Fit(QPoint at)
    {
        QScreen* screen = QGuiApplication::screenAt(at);
        if (!screen)
            screen = window_.windowHandle() ? window_.windowHandle()->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect frame = FrameAt(window_, at);
        const QPoint fitted = FitOnScreen(frame, screen->availableGeometry());
        if (fitted != window_.pos() || !window_.testAttribute(Qt::WA_Moved))
            window_.move(fitted);
        fittedMargins_ = frame.size() - window_.size();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (watched == &window_ && !shown_) {
                shown_ = true;
                Watch();
                Fit(designed_);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Expose:
            // The window manager's frame is known only once it has taken the
            // window, some time after it is shown.
            if (shown_ && MarginsChanged())
                Fit(window_.pos());
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool MarginsChanged() const
    {
        return FrameAt(window_, window_.pos()).size() - window_.size() != fittedMargins_;
    }

    // The screens the frame is fitted against: on another screen, or a screen
    // of another size or scale, the window is fitted anew where it is not
    // wholly on the desktop any more (one dragged across two screens is).
    void Watch()
    {
        QWindow* handle = window_.windowHandle();
        if (!handle)
            return;
        handle->installEventFilter(this);
        connect(handle, &QWindow::screenChanged, this, [this](QScreen*) { FitIfOffTheDesktop(); });
        const auto watchScreen = [this](QScreen* screen) {
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { FitIfOffTheDesktop(); });
            connect(screen, &QScreen::geometryChanged, this, [this] { FitIfOffTheDesktop(); });
            connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { FitIfOffTheDesktop(); });
        };
        for (QScreen* screen : QGuiApplication::screens())
            watchScreen(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, watchScreen);
        connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { FitIfOffTheDesktop(); });
    }

    void FitIfOffTheDesktop()
    {
        const QRect frame = FrameAt(window_, window_.pos());
        QRegion desktop;
        for (const QScreen* screen : QGuiApplication::screens())
            desktop += screen->availableGeometry();
        if (!(QRegion(frame) - desktop).isEmpty())
            Fit(window_.pos());
    }

    QWidget& window_;
    QPoint designed_;
    bool shown_ = false;
    QSize fittedMargins_;
};

}  // namespace

QPoint FitOnScreen(const QRect& frame, const QRect& available)
{
    return {FitSpan(frame.x(), frame.width(), available.x(), available.width()),
            FitSpan(frame.y(), frame.height(), available.y(), available.height())};
}

void PlaceOnScreen(QWidget& window, QPoint designed)
{
    window.adjustSize();
    (new Placement(window, designed))->Fit(designed);
}
