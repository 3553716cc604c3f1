/*
 * Draws a progress bar by hand as three nested rectangles: border, groove and fill. The base class
 * keeps range and value, while colour_ holds the fill colour and the palette's highlight stands in
 * until one is set. The setters only schedule a paint, and paintEvent works everything out afresh
 * from the current state.
 */
#include "gui/colour_bar.h"

#include <QPainter>

ColourBar::ColourBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    setOrientation(Qt::Horizontal);
}

void ColourBar::SetBarColour(const QColor& colour)
{
    // An unset colour_ equals no colour, so the first call is always taken.
    if (colour_ == colour)
        return;
    colour_ = colour;
    update();
}

void ColourBar::SetPosition(int value)
{
    if (value == this->value())
        return;
    // setValue repaints at once; with updates off it only keeps the value.
    setUpdatesEnabled(false);
    setValue(value);
    setUpdatesEnabled(true);  // schedules the paint
}

QColor ColourBar::ShownColour() const
{
    return colour_ ? *colour_ : palette().color(QPalette::Highlight);
}

QColor ColourBar::BorderColour() const
{
    const bool darkWindow = palette().color(QPalette::Window).lightness() < 128;
    return darkWindow ? QColor(0xd0, 0xd0, 0xd0) : QColor(0x40, 0x40, 0x40);
}

void ColourBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect outer = rect();
    painter.fillRect(outer, BorderColour());
    const QRect groove = outer.adjusted(1, 1, -1, -1);
    painter.fillRect(groove, GrooveColour());
    const int span = maximum() - minimum();
    if (span <= 0)
        return;
    // The value can lie below the minimum, as it does after QProgressBar's reset; that counts as
    // empty.
    const int shown = std::clamp(value(), minimum(), maximum()) - minimum();
    // One pixel of groove stays free on each side: a groove 202 wide at 37 of 100 fills 200 * 37 /
    // 100 = 74.
    const int fill = static_cast<int>(static_cast<long long>(groove.width() - 2) * shown / span);
    if (fill > 0)
        painter.fillRect(QRect(groove.left() + 1, groove.top() + 1, fill, groove.height() - 2), ShownColour());
}

QColor ColourFromRef(std::uint32_t colourRef)
{
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(static_cast<int>(colourRef & 0xFF), static_cast<int>((colourRef >> 8) & 0xFF),
                  static_cast<int>((colourRef >> 16) & 0xFF));
}
