/*
 * Gives header values their equality and a matching hash, both computed from the current title,
 * subtitle and icon. Since those can change, so can the hash: an object used as a key in a hashed
 * container must not be altered while it is there.
 */
#include "Keystile/RequestPanes/HZCredentialRequestPaneHeaderRawConfiguration.h"

#include <functional>

HZCredentialRequestPaneHeaderRawConfiguration::HZCredentialRequestPaneHeaderRawConfiguration(std::optional<std::string> title_,
                                                                                             std::optional<std::string> subtitle_,
                                                                                             std::optional<HZTarnIcon> icon_)
    : title(std::move(title_)), subtitle(std::move(subtitle_)), icon(std::move(icon_)) {}

bool HZCredentialRequestPaneHeaderRawConfiguration::operator==(const HZCredentialRequestPaneHeaderRawConfiguration& other) const {
    return title.get() == other.title.get() && subtitle.get() == other.subtitle.get() && icon.get() == other.icon.get();
}

std::size_t HZCredentialRequestPaneHeaderRawConfiguration::hashValue() const {
    std::size_t h = 0;
    // Each step mixes in the hash so far, so order counts and swapping title and subtitle normally
    // gives another result. From h = 0, feeding 0 for an absent title already leaves the constant
    // in h.
    auto feed = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // Presence is fed before the value so that an absent field and an empty one hash apart.
    for (const auto& text : {title.get(), subtitle.get()}) {
        feed(text ? 1 : 0);
        if (text) feed(std::hash<std::string>{}(*text));
    }
    const auto shown = icon.get();
    feed(shown ? 1 : 0);
    if (shown) feed(shown->hashValue());
    return h;
}
