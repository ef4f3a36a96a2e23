// The sheet that explains passkeys: the passkey symbol and title, the subtitle and a scrolling
// explanation of three paragraphs, in a sheet 450 points wide whatever the texts' length. "OK"
// closes it through the environment's dismiss action, so presenters need no callback. The
// symbol, title and subtitle come from the authorization library's learn-more content, read
// each time the sheet is built. Stateless value; main queue only.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct VXPasskeysLearnMoreView {
    // The explanation under the subtitle.
    static std::string bodyText();

    bool operator==(const VXPasskeysLearnMoreView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
