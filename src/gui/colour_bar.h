#pragma once

#include <QColor>
#include <QProgressBar>
#include <optional>

// ProgressBar1: a smooth bar whose fill colour is set the way the original set
// it, and which stays visible in every colour and palette: the groove is a
// mid grey, so that an empty bar and a full white one differ, inside a border
// that stands out from the window (dark on a light window, light on a dark one).
class ColourBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ColourBar(QWidget* parent);

    // The colour applied so far; nullopt until the first one (the platform's own).
    std::optional<QColor> BarColour() const { return colour_; }
    void SetBarColour(const QColor& colour);
    QColor ShownColour() const;  // what the fill is painted with
    // Sets the value like setValue, but paints with the window's next paint
    // instead of at once, so that it shares that paint's trip to the screen.
    void SetPosition(int value);

    static QColor GrooveColour() { return QColor(0x9a, 0x9a, 0x9a); }
    QColor BorderColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> colour_;
};

// 0x00BBGGRR, as the operations give it.
QColor ColourFromRef(std::uint32_t colourRef);
