#pragma once

#include <QColor>
#include <QPushButton>
#include <QRectF>

class QStyleOptionButton;
#include <optional>

// WCAG contrast ratio of two colours, 1 (same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// A push button whose caption keeps its designed colour on any button face:
// where that colour would be hard to read on the face the style paints
// (white on a light face, black or red on a dark one), the caption gets a
// thin outline in black or white, whichever stands out from the face more.
class CaptionButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // The outline the caption is drawn with now; nullopt when it needs none.
    std::optional<QColor> CaptionOutline() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the caption goes on the button.
    QRectF CaptionArea(const QStyleOptionButton& option) const;
    // Of the face the style paints behind the caption, the pixel that the
    // caption's colour stands out from least.
    QColor FaceBehindCaption(const QStyleOptionButton& option) const;
};
