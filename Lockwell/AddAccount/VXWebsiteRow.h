// The list row of one website of an account. While its list is being edited it is a text
// field (when `isEditable`) or the website as plain text; otherwise a button that opens the
// site over https and offers "Copy Website" to accessibility. A plain value that keeps no state:
// the text lives where `website` points. Evaluate on the main queue.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct VXWebsiteRow {
    outside::ui::Binding<std::string> website;  // without a scheme
    std::string systemImage;                    // shown at the trailing edge outside editing
    bool isEditing = false;
    bool isEditable = false;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // What a click does: "https://" before the website, opened when that makes a URL.
    static void openWebsite(const std::string& website, const outside::ui::OpenURLAction& openURL);
    // Writes the website as it is bound, not sensitive (it does not expire).
    static void copyWebsite(const std::string& website);
};
