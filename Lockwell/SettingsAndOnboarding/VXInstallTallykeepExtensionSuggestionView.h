// A small card suggesting the password manager's browser extension: an image, a title, a
// subtitle, "Not Now" and "Set Up". It holds no logic: the caller gives the texts (shown as
// given), the image (a symbol or icon name), its size and both actions. Main queue only.
#pragma once

#include <functional>
#include <string>

#include "Outside/UI/UI.h"

struct VXInstallTallykeepExtensionSuggestionView {
    std::string title;
    std::string subtitle;
    outside::ui::Element image;
    std::function<void()> notNowContinuation;
    std::function<void()> setUpContinuation;
    double imageSize = 42;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
