/*
 * Turns a symbol name into an image by finding it in a fixed table that pairs each symbol with a
 * folder and an icon of the desktop theme, then loading that icon's SVG. Both lookups by name go
 * through artwork(), so the rule that hides internal symbols is kept in one place.
 * makeSymbolImage() marks an image and stores its name on it, and symbolNameOfImage() relies on
 * both to read the name back. A miss at any step gives an empty answer, not a substitute image.
 */
#include "Outside/Imaging/SymbolImages.h"

#include <utility>

#include "Outside/Imaging/IconService.h"

namespace outside::imaging {

namespace {

// The views refer to string literals, valid for the whole run, so a pointer to an entry or a copy
// of its icon name may outlive the call that found it. An entry written without a fourth value is
// public.
struct SymbolArtwork {
    std::string_view symbol;
    std::string_view context;  // the theme's folder
    std::string_view icon;
    // One the library keeps for the system's own views: found only by a lookup that asks for
    // internal symbols too, and in no catalogue.
    bool internal = false;
};

// Each symbol of the library with the theme icon that shows the same thing. A ".fill" variant
// shares its outline's artwork: symbolic theme icons are filled shapes already.
constexpr SymbolArtwork kArtwork[] = {
    {"puzzlepiece.extension", "mimetypes", "application-x-addon-symbolic"},
    {"puzzlepiece.extension.fill", "mimetypes", "application-x-addon-symbolic"},
    {"star", "status", "non-starred-symbolic"},
    {"star.fill", "status", "starred-symbolic"},
    {"bolt", "devices", "thunderbolt-symbolic"},
    {"wand.and.stars", "status", "semi-starred-symbolic"},
    {"paintbrush", "categories", "applications-graphics-symbolic"},
    {"paintpalette", "actions", "color-select-symbolic"},
    {"textformat.size", "actions", "font-select-symbolic"},
    {"eye", "actions", "view-reveal-symbolic"},
    {"eye.slash", "actions", "view-conceal-symbolic"},
    {"moon", "status", "weather-clear-night-symbolic"},
    {"moon.fill", "status", "weather-clear-night-symbolic"},
    {"sun.max", "status", "weather-clear-symbolic"},
    {"sparkles", "categories", "emoji-symbols-symbolic"},
    {"bookmark", "places", "user-bookmarks-symbolic"},
    {"tag", "categories", "emoji-objects-symbolic"},
    {"bell", "legacy", "preferences-system-notifications-symbolic"},
    {"clock", "actions", "document-open-recent-symbolic"},
    {"timer", "status", "alarm-symbolic"},
    {"magnifyingglass", "actions", "system-search-symbolic"},
    {"list.bullet", "actions", "view-list-bullet-symbolic"},
    {"text.alignleft", "actions", "format-justify-left-symbolic"},
    {"doc.text", "mimetypes", "x-office-document-symbolic"},
    {"photo", "mimetypes", "image-x-generic-symbolic"},
    {"play.rectangle", "mimetypes", "video-x-generic-symbolic"},
    {"music.note", "mimetypes", "audio-x-generic-symbolic"},
    {"cart", "categories", "emoji-objects-symbolic"},
    {"creditcard", "devices", "auth-smartcard-symbolic"},
    {"globe", "legacy", "web-browser-symbolic"},
    {"link", "actions", "insert-link-symbolic"},
    {"hand.raised", "actions", "action-unavailable-symbolic"},
    {"shield", "status", "security-high-symbolic"},
    {"lock", "status", "changes-prevent-symbolic"},
    {"lock.fill", "status", "changes-prevent-symbolic"},
    {"face.scan", "devices", "auth-face-symbolic"},
    {"fingerprint", "devices", "auth-fingerprint-symbolic"},
    {"sparkle.magnifyingglass", "actions", "system-search-symbolic"},
    {"network.badge.shield.half.filled", "status", "network-vpn-symbolic"},
    {"keyboard", "devices", "input-keyboard-symbolic"},
    {"cursorarrow", "devices", "input-mouse-symbolic"},
    {"rectangle.compress.vertical", "actions", "view-restore-symbolic"},
    {"arrow.up.and.down", "actions", "view-sort-ascending-symbolic"},
    {"square.grid.2x2", "actions", "view-grid-symbolic"},
    {"heart", "emotes", "emote-love-symbolic"},
    {"flag", "categories", "emoji-flags-symbolic"},
    {"leaf", "categories", "emoji-nature-symbolic"},
    {"flame", "status", "weather-severe-alert-symbolic"},
    {"gearshape", "emblems", "emblem-system-symbolic"},
    {"gear", "emblems", "emblem-system-symbolic"},
    {"person.2.fill", "legacy", "system-users-symbolic"},
    {"square.and.arrow.down.on.square", "actions", "document-save-symbolic"},
    {"menubar.rectangle", "legacy", "preferences-desktop-display-symbolic"},
    {"nimbra.slash", "status", "network-offline-symbolic"},
    {"house", "places", "user-home-symbolic"},
    {"arrow.up", "actions", "go-up-symbolic"},
    {"arrow.down", "actions", "go-down-symbolic"},
    {"arrow.left", "actions", "go-previous-symbolic"},
    {"arrow.right", "actions", "go-next-symbolic"},
    {"trash", "places", "user-trash-symbolic"},
    {"pencil", "actions", "document-edit-symbolic"},
    {"chevron.up.chevron.down", "ui", "pan-down-symbolic"},
    {"laptopcomputer", "devices", "computer-symbolic"},
    {"desktopcomputer", "devices", "video-display-symbolic"},
    {"server.rack", "places", "network-server-symbolic"},
    {"tablet.landscape", "devices", "tablet-symbolic"},
    {"phone", "devices", "phone-symbolic"},
    {"text.justify.leading.badge.sparkles", "actions", "format-justify-left-symbolic", true},
    // The device list's symbol for a container host.
    {"shippingbox", "mimetypes", "package-x-generic-symbolic", true},
};

// The associated value under which a symbol image keeps its name, set once when it is made.
constexpr const char* kSymbolNameKey = "outside.imaging.symbolName";

// Linear search for an exact, case-sensitive name. The first entry of that name decides, so a
// second one would not be reached. "shippingbox" is marked internal: a public lookup gets null for
// it, just as for an unknown name, and a lookup with includingInternal gets its entry.
const SymbolArtwork* artwork(std::string_view name, SymbolLookup lookup) {
    for (const auto& entry : kArtwork)
        if (entry.symbol == name) return !entry.internal || lookup == SymbolLookup::includingInternal ? &entry : nullptr;
    return nullptr;
}

}  // namespace

// The name has to be stored because the artwork cannot give it back: "lock" and "lock.fill" share
// one icon.
ImagePtr makeSymbolImage(std::string symbolName, std::string svgSource) {
    auto image = std::make_shared<Image>(Size{16, 16}, std::vector<Representation>{Representation::ofSVG(std::move(svgSource), 16, 16)});
    // The mark and the name belong together: symbolNameOfImage() gives up on an image without the
    // mark before it looks for a name. Both are set while this function holds the only reference,
    // so no other thread can see the image half made.
    image->setSymbolImage(true);
    image->setAssociatedValue(kSymbolNameKey, std::move(symbolName));
    return image;
}

// Consults the table alone, so it can name an icon that the installed theme lacks, where
// systemSymbolImage() gives null. The view it returns points at a literal of the table and stays
// valid.
std::optional<std::string_view> themeIconNameForSymbol(std::string_view name, SymbolLookup lookup) {
    const auto* entry = artwork(name, lookup);
    if (!entry) return std::nullopt;
    return entry->icon;
}

ImagePtr systemSymbolImage(std::string_view name, SymbolLookup lookup) {
    const auto* entry = artwork(name, lookup);
    if (!entry) return nullptr;
    // For "star.fill" this asks for "starred-symbolic" in the folder "status". The table says only
    // what the icon is called; whether its artwork exists is known after this call.
    auto source = themeIconSVG(entry->context, entry->icon);
    if (!source) return nullptr;
    return makeSymbolImage(std::string(name), std::move(*source));
}

std::optional<std::string> symbolNameOfImage(const Image& image) {
    if (!image.isSymbolImage()) return std::nullopt;
    // Only read: the value is written once, before the image is handed out.
    const auto* name = const_cast<Image&>(image).associatedValue<std::string>(kSymbolNameKey);
    // An image can carry the mark and have no name, since setSymbolImage() can be called apart
    // from makeSymbolImage().
    if (!name) return std::nullopt;
    // A copy, so the answer does not depend on how long the image lives.
    return *name;
}

}  // namespace outside::imaging
