// A notice that an action was blocked during guided browsing: a round "no" sign beside a short
// message of at most three lines. Assistive technology reads it as one element: the message.
// A view value; main queue.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct KRTGuidedBrowsingActionBlockedNotice {
    std::string message;

    // The notice as a view of its own, for hosts that place it themselves.
    static outside::ui::Element makeHostingView(std::string message);

    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const KRTGuidedBrowsingActionBlockedNotice&) const = default;
};
