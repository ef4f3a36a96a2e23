/*
 * Lays out the page from the model's installed browsers: a header, one tile per browser and the
 * closing button. The number of browsers sets the title, the space above it and the ideal height,
 * while the presence of a browser other than the system's own sets the subtitle. Store lists are
 * asked for again while the rows are built, so a row can turn out empty although its browser was
 * counted.
 */
#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionsView.h"

#include <algorithm>

#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionTile.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

// False for an empty list, so a page without browsers gets the general subtitle.
bool VXInstallBrowserExtensionsView::hasNonFirstPartyWebBrowser(const std::vector<KRTKnownWebBrowser>& browsers) {
    return std::any_of(browsers.begin(), browsers.end(), [](const KRTKnownWebBrowser& browser) { return !browser.isFirstParty; });
}

// Two browsers give 346 and three give 446; four would give 546 and are held at 480. None and one
// have heights of their own, since the formula would give 146 and 246.
double VXInstallBrowserExtensionsView::idealHeight(std::size_t count) {
    if (count == 0) return 200;
    if (count == 1) return 226;
    return std::min(146.0 + 100.0 * static_cast<double>(count), 480.0);
}

Element VXInstallBrowserExtensionsView::body(Context& cx) const {
    // Read first: the first read fills the model's cache, which the view then follows.
    const auto browsers = model->installedWebBrowsers();
    // Both lists are followed, so a change to either one draws the page again.
    observe(cx, model->cachedInstalledWebBrowsers);
    observe(cx, model->knownWebBrowsers);
    const std::size_t count = browsers.size();
    const DismissAction dismiss = cx.environment(env::dismiss);
    const ColorScheme colorScheme = cx.environment(env::colorScheme);

    Element title = Text(count == 0 ? VXLocalizedString("No Browsers Found") : VXLocalizedString("AutoFill in Your Browsers"))
                        .style("multilineTextAlignment", std::string("center"))
                        .font(Font{Font::Style::largeTitle, Font::Weight::semibold})
                        .accessibilityTraits("isHeader")
                        .padding(EdgeInsets{10, 10, 8, 10});
    Element subtitle = Text(hasNonFirstPartyWebBrowser(browsers) ? VXLocalizedString("Get the Tallykeep extension to fill vorerodid and codes automatically.")
                                                                 : VXLocalizedString("Fill vorerodid and codes automatically in your browsers."))
                           .style("multilineTextAlignment", std::string("center"))
                           .font(Font{Font::Style::body})
                           .padding(EdgeInsets{0, 20, 14, 20});
    Element header = VStack({title, subtitle}, std::nullopt, HorizontalAlignment::center)
                         .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity))
                         .padding(EdgeInsets{count == 0 ? 30.0 : 14.0, 0, 0, 0})
                         .accessibilityIdentifier("InstallBrowserExtensionsHeader");

    auto manager = model->knownWebBrowserManager.get();
    // The bundle identifier is the row's identity, so it must differ between the listed browsers.
    Element rows = ForEach(
        browsers, [](const KRTKnownWebBrowser& browser) { return browser.bundleIdentifier; },
        [&manager, colorScheme](const KRTKnownWebBrowser& browser) -> Element {
            // Asked again: a browser the store list no longer serves shows nothing.
            auto storefronts = manager ? manager->knownStorefrontsForWebBrowser(browser) : std::vector<KRTKnownExtensionStorefront>{};
            // The title and height keep counting this browser, because they come from the model's
            // cached list.
            if (storefronts.empty()) return Element();
            // A browser served by several stores is labelled with the first.
            VXInstallBrowserExtensionTile tile{browser, storefronts.front(), manager, {64, 64}, 14, colorScheme};
            return Element(tile).padding(EdgeInsets{0, 36, 0, 36}).frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity));
        });

    // The action holds its own copy of dismiss, because it runs after body has returned.
    Element done = Button(VXLocalizedString("Done"), [dismiss] { dismiss(); }, ButtonRole::close)
                       .keyboardShortcut(KeyboardShortcut::defaultAction())
                       .style("toolbarPlacement", std::string("confirmationAction"))
                       .accessibilityIdentifier("InstallBrowserExtensionsDone");

    Frame size;
    size.idealWidth = 500;
    // This is only an ideal: rows that do not fit are reached by scrolling.
    size.idealHeight = idealHeight(count);
    return ScrollView(VStack({header, rows}, 8, HorizontalAlignment::center).style("lazy", true).padding(EdgeInsets{0, 0, 17, 0}))
        .style("showsIndicators", true)
        .frame(size)
        .toolbar({done})
        .accessibilityIdentifier("InstallBrowserExtensionsPage");
}
