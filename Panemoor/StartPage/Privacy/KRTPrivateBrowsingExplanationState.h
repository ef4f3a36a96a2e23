// Whether the private browsing explanation on the start page is shown in full or minimized to
// its small module, and its text and integer forms.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::int64_t KRTPrivateBrowsingExplanationStateExpanded = 0;
inline constexpr std::int64_t KRTPrivateBrowsingExplanationStateMinimized = 1;

// "expanded" for 0, "minimized" for any other value.
std::string KRTStringFromPrivateBrowsingExplanationState(std::int64_t state);
// The value when it is 0 or 1, else 0 (expanded).
std::int64_t KRTPrivateBrowsingExplanationStateFromInteger(std::int64_t value);
