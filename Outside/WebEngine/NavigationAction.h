// What a web view asks its navigation delegate to decide about, and the per-page preferences
// that travel with the decision. Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "Outside/WebEngine/ScriptMessage.h"

namespace outside::webengine {

// -1 other, 0 link activated, 1 form submitted, 2 back/forward, 3 reload, 4 form resubmitted.
enum class NavigationType : std::int64_t { Other = -1, LinkActivated = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4 };

// What a navigation policy lets happen: 0 cancel, 1 allow, 2 download (values above 2 allow
// too, as the engine numbers its own kinds of allowing).
inline constexpr std::int64_t NavigationActionPolicyCancel = 0;
inline constexpr std::int64_t NavigationActionPolicyAllow = 1;
inline constexpr std::int64_t NavigationActionPolicyDownload = 2;

struct NavigationAction {
    NavigationType navigationType = NavigationType::Other;
    std::string requestURL;
    FrameInfo sourceFrame;
    std::optional<FrameInfo> targetFrame;  // none: a new window
};

struct WebpagePreferences {
    // Bit set; bit 1 is the advanced privacy protections.
    std::uint64_t networkConnectionIntegrityPolicy = 0;
    bool contentRuleListsEnabled = true;
    // Identifiers of the rule lists that do the opposite of `contentRuleListsEnabled`.
    std::set<std::string> contentRuleListExceptions;
    // The engine's hardened browsing mode (see BastionMode.h).
    bool bastionModeEnabled = false;
};

}  // namespace outside::webengine
