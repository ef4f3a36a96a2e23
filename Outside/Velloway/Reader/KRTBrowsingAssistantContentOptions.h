// The kinds of content a page's reading aids offer, as option bits, and the helpers that walk
// them and name them for the person.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Content option bits.
namespace KRTBrowsingAssistantContentOption {
inline constexpr std::uint64_t Summary = 1;
inline constexpr std::uint64_t Reader = 32;
inline constexpr std::uint64_t Translation = 64;
inline constexpr std::uint64_t VideoViewer = 128;
// An option that is always shown on its own.
inline constexpr std::uint64_t Standalone = 256;
}  // namespace KRTBrowsingAssistantContentOption

// Calls `block` with each single option of `options`, lowest bit first.
void KRTBrowsingAssistantContentOptionsEnumerateOptionsUsingBlock(std::uint64_t options, const std::function<void(std::uint64_t option)>& block);
// The remote option of `options` shown before the others (the lowest bit); 0 without one.
std::uint64_t KRTBrowsingAssistantContentOptionsMostProminentRemoteOption(std::uint64_t options);
// "… Available" for the content type at `contentType`, the 1-based position of its option
// bit, in the user's language.
std::string KRTBrowsingAssistantContentTypeAvailabilityLabel(int contentType);
