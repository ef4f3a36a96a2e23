/*
 * Finds a tab's place in its window and turns the host's numeric media permissions into engine
 * decisions, where an unknown single value denies but a mask without known bits prompts.
 */
#include "Panemoor/Extensions/KRTWebExtensionTab.h"

#include <algorithm>

KRTWebExtensionTabPosition::KRTWebExtensionTabPosition(const KRTWebExtensionTab& tab) : windowID_(KRTWebExtensionWindowIDNone), index_(0) {
    auto window = tab.webExtensionWindow();
    if (!window) return;
    windowID_ = window->idForWebExtensions();
    // Kept in a local because the list is returned by value, and both iterators must come from the
    // same copy.
    auto tabs = window->webExtensionTabs();
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](const auto& candidate) { return candidate.get() == &tab; });
    index_ = it == tabs.end() ? kNotFound : static_cast<std::size_t>(it - tabs.begin());
}

KRTWevPermissionDecision KRTUserMediaPermissionToWevPermissionDecision(std::int64_t permission) {
    switch (permission) {
    case 0: return KRTWevPermissionDecision::Prompt;
    case 1: return KRTWevPermissionDecision::Deny;
    case 2: return KRTWevPermissionDecision::Grant;
    case 3: return KRTWevPermissionDecision::Deny;
    case 4: return KRTWevPermissionDecision::Grant;
    default: return KRTWevPermissionDecision::Deny;
    }
}

// The grant bit wins over the deny bit: 48 grants, 16 denies. The microphone uses other bits, so a
// mask of 34 grants the camera and denies the microphone.
KRTWevPermissionDecision KRTUserMediaPermissionToWevPermissionDecisionCamera(std::uint64_t mask) {
    if (mask & 32) return KRTWevPermissionDecision::Grant;
    if (mask & 16) return KRTWevPermissionDecision::Deny;
    return KRTWevPermissionDecision::Prompt;
}

KRTWevPermissionDecision KRTUserMediaPermissionToWevPermissionDecisionMicrophone(std::uint64_t mask) {
    if (mask & 4) return KRTWevPermissionDecision::Grant;
    if (mask & 2) return KRTWevPermissionDecision::Deny;
    return KRTWevPermissionDecision::Prompt;
}
