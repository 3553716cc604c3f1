#pragma once

#include <QIcon>
#include <QImage>

// Drawn here rather than shipped, so that the pictures carry nobody's mark.

// Image1: a 75 x 77 picture of a cartridge game console with its pad, drawn
// at devicePixelRatio pixels per logical pixel (the image carries the ratio).
QImage ConsolePicture(qreal devicePixelRatio = 1);

class QLabel;
// Shows ConsolePicture in label, drawn anew whenever the label's window moves
// to a screen of another pixel ratio.
void ShowConsolePicture(QLabel* label);

// The application's icon: the same console, from the theme icon's SVG.
QIcon AppIcon();

// The one id of the desktop entry, the metainfo and the icon.
QString AppId();
// Names the application by that id (the Wayland app id docks match to the
// desktop entry) and gives its windows the icon.
void ApplyDesktopIdentity();
