// One browser on the install-extensions page: its icon and name, a status line (AutoFill
// works there already, the extension is installed, or which store has it), a check mark or a
// "View" button that opens the extension's store page in that very browser, and a context
// menu to view the page or show the browser application in the file manager.
//
// The checks (application, icon, installation, store page) are made each time the tile is
// drawn, so it has no equality: an extension installed while the page is open shows at the
// next redraw. A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>
#include <string>

#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/UI.h"

struct VXInstallBrowserExtensionTile {
    struct IconSize {
        double width = 64;
        double height = 64;
    };

    KRTKnownWebBrowser knownWebBrowser;
    // The store named in the status line: the first one serving the browser.
    KRTKnownExtensionStorefront knownExtensionStorefront;
    std::shared_ptr<KRTKnownWebBrowserManager> knownWebBrowserManager;
    IconSize browserIconSize;
    double tilePadding = 14;
    outside::ui::ColorScheme colorScheme = outside::ui::ColorScheme::light;

    // "AutoFill works automatically", "Extension installed" or "Available from <store>".
    std::string subtitle() const;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
