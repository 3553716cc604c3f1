#pragma once

#include <QIcon>
#include <QImage>

// Drawn here rather than shipped, so that the pictures carry nobody's mark.

// Image1: a 75 x 77 picture of a cartridge game console with its pad.
QImage ConsolePicture();

// The application's 32 x 32 icon: a flash cartridge.
QImage CartIconImage();
QIcon CartIcon();
