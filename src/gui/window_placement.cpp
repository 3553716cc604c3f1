#include "gui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

int FitSpan(int start, int length, int areaStart, int areaLength)
{
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

void Place(QWidget& window, QPoint designed)
{
    QScreen* screen = QGuiApplication::screenAt(designed);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame(designed, window.frameGeometry().size());
    window.move(FitOnScreen(frame, screen->availableGeometry()));
}

class PlaceOnFirstShow final : public QObject {
public:
    PlaceOnFirstShow(QWidget& window, QPoint designed) : QObject(&window), window_(window), designed_(designed) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            Place(window_, designed_);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& window_;
    QPoint designed_;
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
    Place(window, designed);
    window.installEventFilter(new PlaceOnFirstShow(window, designed));
}
