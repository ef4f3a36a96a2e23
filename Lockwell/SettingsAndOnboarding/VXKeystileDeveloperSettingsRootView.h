// The authentication core's page in a host's developer settings panel: which snapshot of the
// site rules project (the app- and website-specific rules AutoFill, saving and password
// generation use) the rules in use come from. One section: a button "Open Commit <first seven
// characters>" that opens the snapshot's project page through the environment's open-URL
// action (the address is read at each press), and a footer explaining where the rules come
// from, with its "Learn More…" link live. The footer is written in Markdown; a text that does
// not parse leaves the section without a footer.
//
// Main queue only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/UI/UI.h"

struct VXKeystileDeveloperSettingsRootView {
    bool operator==(const VXKeystileDeveloperSettingsRootView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The footer of the rules snapshot section: its localised Markdown text as one attributed
// text, its link live; nothing when the text does not parse.
std::optional<outside::ui::Element> VXQuirksSnapshotFooter(std::string_view markdown);
