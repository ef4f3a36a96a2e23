// The library's colour is the toolkit's (outside::ui::Color); its operations are in
// ColorVellowayExtras.h.
#pragma once

#include "Outside/UI/Style.h"
#include "Panemoor/WebViewHelpers/Interface/ColorVellowayExtras.h"

using KRTColor = outside::ui::Color;
using KRTColorSpace = outside::ui::Color::Space;
