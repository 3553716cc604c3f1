#pragma once

#include <QColor>
#include <QPushButton>
#include <optional>

// WCAG contrast ratio of two colours, 1 (same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// A push button whose caption keeps its designed colour on any button face:
// where that colour would be hard to read on the face (white on a light
// face, black on a dark one), the caption gets a thin outline in black or
// white, whichever stands out from the face more.
class CaptionButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    // The outline the caption is drawn with now; nullopt when it needs none.
    std::optional<QColor> CaptionOutline() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
