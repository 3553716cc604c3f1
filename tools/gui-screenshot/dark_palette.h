#pragma once

#include <QPalette>

// A dark desktop's palette (light text on dark faces), for pictures and
// checks of the window under a dark theme.
QPalette DarkPalette();
