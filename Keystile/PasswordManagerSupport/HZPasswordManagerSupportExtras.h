// Small pieces the password manager takes from this library: copying text so that a secret
// does not stay on the pasteboard, and the texts of the sheet that explains passkeys.
//
// The types keep their names (`_HZPasskeysLearnMoreContent`); the header is public because
// the password manager's views use them.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace outside::ui {
class Pasteboard;
}

// How long a sensitive text stays on the pasteboard.
inline constexpr std::chrono::seconds hz_sensitiveStringLifetime{60};

// Writes `text` as the pasteboard's only item; a sensitive text is gone after 60 seconds.
// Nothing to write leaves the pasteboard as it was. Main queue.
void hz_writeString(outside::ui::Pasteboard& pasteboard, const std::optional<std::string>& text, bool isSensitive);

// The passkeys learn-more sheet; the footer carries the link marker where the interface
// places the link titled `footerLearnMoreLinkString`.
struct _HZPasskeysLearnMoreContent {
    static std::string systemImageName();
    static std::string titleString();
    static std::string subtitleString();
    static std::string bodyString();
    static std::string footerString();
    static std::string footerLearnMoreLinkBindingString();
    static std::string footerLearnMoreLinkString();
};
