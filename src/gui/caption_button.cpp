#include "gui/caption_button.h"

#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <cmath>

namespace {

double Luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Below this a caption is hard to read (the WCAG floor for large or bold text).
constexpr double kLegibleContrast = 3.0;

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<QColor> CaptionButton::CaptionOutline() const
{
    if (!isEnabled())
        return std::nullopt;  // the style's greyed caption, as every other disabled button
    const QColor face = palette().color(QPalette::Button);
    if (ContrastRatio(palette().color(QPalette::ButtonText), face) >= kLegibleContrast)
        return std::nullopt;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return ContrastRatio(face, black) >= ContrastRatio(face, white) ? black : white;
}

void CaptionButton::paintEvent(QPaintEvent* event)
{
    const std::optional<QColor> outline = CaptionOutline();
    if (!outline) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    QRectF area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    const QFontMetricsF metrics(font());
    const QPointF baseline(area.center().x() - metrics.horizontalAdvance(caption) / 2,
                           area.center().y() + (metrics.ascent() - metrics.descent()) / 2);
    QPainterPath text;
    text.addText(baseline, font(), caption);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(text, QPen(*outline, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(text, palette().color(QPalette::ButtonText));
}
