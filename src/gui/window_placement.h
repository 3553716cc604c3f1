#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a window's frame goes so that it lies wholly within the screen's
// available area: where it already does, where it is; otherwise moved just
// enough (to the area's top left edge when it is larger than the area).
QPoint FitOnScreen(const QRect& frame, const QRect& available);

// Puts the window at its designed position, moved as little as needed for
// its whole frame, title bar included, to be visible on the screen that holds
// that position; fitted again where it is once the window manager's frame is
// known, and when the window's screen or that screen's size or scale changes.
void PlaceOnScreen(QWidget& window, QPoint designed);
