#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Where a window's frame goes so that it lies wholly within the screen's
// available area: where it already does, where it is; otherwise moved just
// enough (to the area's top left edge when it is larger than the area).
QPoint FitOnScreen(const QRect& frame, const QRect& available);

// Puts the window at its designed position, moved as little as needed to be
// wholly visible on the screen that holds that position; again once it is
// first shown, when the frame the window manager adds is known.
void PlaceOnScreen(QWidget& window, QPoint designed);
