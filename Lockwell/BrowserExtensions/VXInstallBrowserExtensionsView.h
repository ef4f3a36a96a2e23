// The page "AutoFill in Your Browsers": one tile per installed browser that an extension store
// serves, under a title and a line that says what the page offers, and "Done" (Return) to
// close it. Its height follows the number of browsers, up to 480 points; the rows scroll.
// The page keeps no state: its model works the browsers out once per presentation.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionsModel.h"
#include "Outside/UI/UI.h"

struct VXInstallBrowserExtensionsView {
    std::shared_ptr<VXInstallBrowserExtensionsModel> model;

    // Some browser other than the system's own: the page then offers the extension itself.
    static bool hasNonFirstPartyWebBrowser(const std::vector<KRTKnownWebBrowser>& browsers);
    // The page's ideal height for `count` browsers.
    static double idealHeight(std::size_t count);

    // No equality: the page is drawn again with whatever draws it, so its tiles look again
    // at what is installed.
    outside::ui::Element body(outside::ui::Context& cx) const;
};
