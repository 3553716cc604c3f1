/*
 * Paints a push button and outlines its caption when the text colour stands out too little from
 * the face. paintEvent asks CaptionOutline, which has FaceBehindCaption paint the bare face off
 * screen and search it for the worst pixel. Without an outline the base class paints everything;
 * with one, the style draws the face and the caption goes over it as a path. CaptionArea serves
 * both the search and the drawing, so the two agree on where the text is.
 */
#include "gui/caption_button.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <cmath>

namespace {

double Luminance(const QColor& c)
{
    // Undoes the sRGB transfer curve, because the weights below apply to linear light.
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
    // The 0.05 keeps black from dividing by zero and sets the top of the range: 1.05 / 0.05 = 21
    // for white on black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRectF CaptionButton::CaptionArea(const QStyleOptionButton& option) const
{
    QRectF area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // A pressed or checked button may shift its contents, and the caption has to move with them.
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    const QFontMetricsF metrics(font());
    const qreal width = metrics.horizontalAdvance(option.text);
    return {area.center().x() - width / 2, area.center().y() - metrics.height() / 2, width, metrics.height()};
}

QColor CaptionButton::FaceBehindCaption(const QStyleOptionButton& option) const
{
    // The face as the style paints it, which may be a shade or a gradient of
    // the palette's colour: the caption must read on every pixel behind it.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels, so that on a scaled screen the search sees the pixels the style
    // really paints.
    QImage bare((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
    bare.setDevicePixelRatio(ratio);
    bare.fill(palette().color(backgroundRole()));
    QStyleOptionButton face = option;
    // Text and focus frame are left out, or the search would measure the caption against itself.
    face.text.clear();
    face.state &= ~QStyle::State_HasFocus;
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&bare);
        style()->drawControl(QStyle::CE_PushButton, &face, &painter, this);
    }
    const QColor caption = palette().color(QPalette::ButtonText);
    // Logical units become device pixels: at ratio 1.5, a left edge of 10 becomes 15. Partly
    // covered pixels are included, and the intersection keeps pixelColor inside the image.
    const QRect behind = QRectF(CaptionArea(option).topLeft() * ratio, CaptionArea(option).size() * ratio)
                             .toAlignedRect()
                             .intersected(bare.rect());
    // The palette's colour is the starting point, so there is an answer even when the area is
    // empty.
    QColor closest = palette().color(QPalette::Button);
    double lowest = ContrastRatio(caption, closest);
    for (int y = behind.top(); y <= behind.bottom(); ++y)
        for (int x = behind.left(); x <= behind.right(); ++x) {
            const QColor pixel = bare.pixelColor(x, y);
            const double contrast = ContrastRatio(caption, pixel);
            if (contrast < lowest) {
                lowest = contrast;
                closest = pixel;
            }
        }
    return closest;
}

std::optional<QColor> CaptionButton::CaptionOutline() const
{
    if (!isEnabled())
        return std::nullopt;  // the style's greyed caption, as every other disabled button
    QStyleOptionButton option;
    initStyleOption(&option);
    const QColor face = FaceBehindCaption(option);
    if (ContrastRatio(palette().color(QPalette::ButtonText), face) >= kLegibleContrast)
        return std::nullopt;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The two ratios always multiply to 21, so the larger is at least about 4.6, well above
    // kLegibleContrast.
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
    const QRectF area = CaptionArea(option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    const QFontMetricsF metrics(font());
    const QPointF baseline(area.left(), area.top() + metrics.ascent());
    QPainterPath text;
    text.addText(baseline, font(), caption);
    painter.setRenderHint(QPainter::Antialiasing);
    // Stroked before the fill, which then covers the inner half of the line and leaves the letters
    // their full shape with about 0.75 outside.
    painter.strokePath(text, QPen(*outline, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(text, palette().color(QPalette::ButtonText));
}
