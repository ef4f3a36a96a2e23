// The font the new-password sheet and the password field use for parts of their text: the
// given font with digits of equal width and the sixth stylistic alternative set asked for,
// every other attribute (style, weight, size) kept. A font without those features draws as
// before. Plain values; safe on any thread.
#pragma once

#include "Outside/UI/Style.h"

outside::ui::Font fontWithFeatureSettings(const outside::ui::Font& font);
