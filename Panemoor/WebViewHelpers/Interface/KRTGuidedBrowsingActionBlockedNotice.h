// A notice that an action was blocked during guided browsing: a round "no" sign beside a short
// message of at most three lines. Assistive technology reads it as one element: the message.
// A view value; main queue.
#pragma once

#include <memory>
#include <string>

#include "Outside/UI/UI.h"
#include "Outside/UI/View.h"

struct KRTGuidedBrowsingActionBlockedNotice {
    std::string message;

    // A toolkit view hosting the notice, not turning an autoresizing mask into constraints: for
    // hosts that place it with constraints themselves.
    static std::shared_ptr<outside::ui::View> makeHostingView(std::string message);

    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const KRTGuidedBrowsingActionBlockedNotice&) const = default;
};
