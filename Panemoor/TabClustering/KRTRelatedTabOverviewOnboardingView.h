// The onboarding panel of the related-tabs overview: an "Automatically Organize" button that
// accepts, and under it one explanatory sentence ending in a "Not Now" link that dismisses the
// panel. The link opens nothing: whatever it points at, activating it calls `dismiss`.
//
// A view value; main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct KRTRelatedTabOverviewOnboardingView {
    std::function<void()> accept;
    std::function<void()> dismiss;
    static constexpr double textPadding = 5;
    static constexpr double spacing = 8;

    KRTRelatedTabOverviewOnboardingView(std::function<void()> accept, std::function<void()> dismiss)
        : accept(std::move(accept)), dismiss(std::move(dismiss)) {}

    outside::ui::Element body(outside::ui::Context& cx) const;

    // The text and target of a Markdown link "[text](target)" standing alone; none when the
    // source is not exactly one such link (brackets in the text, say).
    static std::optional<std::pair<std::string, std::string>> parseMarkdownLink(const std::string& source);
};
