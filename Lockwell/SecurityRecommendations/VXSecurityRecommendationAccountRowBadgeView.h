// Places a small trailing symbol after an account row whose account has a security
// recommendation: in the security recommendations list only a crossed-out eye for a hidden
// recommendation; elsewhere an exclamation mark for an open one (in the warning colour when
// the warning asks for highlighting) and nothing for a hidden one. The symbol carries a help
// text and a spoken label; chooseBadge() and rowAccessibilityLabel() are the decisions, so
// they are tested without a view.
//
// A view value; main queue.
#pragma once

#include <optional>
#include <string>

#include "Lockwell/Model/VXSecurityRecommendation.h"
#include "Outside/UI/UI.h"

struct VXSecurityRecommendationAccountRowBadgeView {
    enum class Badge { none, hidden, highlightedWarning, plainWarning };

    std::optional<VXSecurityRecommendation> securityRecommendation;
    std::optional<VXSecurityRecommendation::Status> status;
    bool fullyQualifiesAccessibilityLabel = false;
    bool isInSecurityList = false;
    outside::ui::Element content;

    static Badge chooseBadge(const std::optional<VXSecurityRecommendation>& recommendation,
                             const std::optional<VXSecurityRecommendation::Status>& status, bool isInSecurityList);
    static std::string rowAccessibilityLabel(const std::optional<VXSecurityRecommendation::Status>& status, bool fullyQualified);
    // The colour of warnings that ask for highlighting.
    static outside::ui::Color warningColor();
    // The hidden badge's mark: the tertiary level (a renderer without layered symbols draws the
    // mark alone).
    static outside::ui::Color hiddenColor() { return {outside::ui::Color::Kind::tertiary}; }
    // Whether the warning asks to be drawn in the warning colour: a compromised password does.
    static bool requiresVisualHighlighting(const KRTPasswordWarning& warning) { return warning.requiresVisualHighlighting(); }
    // The warning badges' help text: a warning's short descriptive phrase (empty when it has
    // none), for a resolved one the title of the security its account has now, else empty.
    static std::string helpText(const std::optional<VXSecurityRecommendation>& recommendation);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
