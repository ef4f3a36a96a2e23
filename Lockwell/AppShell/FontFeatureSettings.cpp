#include "Lockwell/AppShell/FontFeatureSettings.h"

outside::ui::Font fontWithFeatureSettings(const outside::ui::Font& font) {
    // The settings replace any the font asked for before, so applying this twice changes nothing.
    outside::ui::Font derived = font;
    derived.featureSettings = {{6, 0}, {35, 12}};
    return derived;
}
