/*
 * Draws one browser's row and words its status line. The body looks up icon, name and store page,
 * then chooses what stands at the end of the row: a check mark where nothing needs installing,
 * else a button if there is a page, else nothing. The status line applies the same first-party and
 * installed tests as the check mark, so the two normally agree, though each looks at the disk for
 * itself.
 */
#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionTile.h"

#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Base/LocalizedFormat.h"

using namespace outside::ui;

namespace {

// First-party is tested first, which spares the disk lookup. An `undetermined` browser counts as
// one that still needs the extension.
bool worksWithoutExtension(const KRTKnownWebBrowser& browser) {
    return browser.isFirstParty || browser.extensionInstallationState() == VXBrowserExtensionInstallationState::installed;
}

}  // namespace

std::string VXInstallBrowserExtensionTile::subtitle() const {
    // The system's own browser fills without an extension: nothing to look up.
    if (knownWebBrowser.isFirstParty) return VXLocalizedString("AutoFill works automatically");
    // Both `notInstalled` and `undetermined` fall through to the store's name.
    if (knownWebBrowser.extensionInstallationState() == VXBrowserExtensionInstallationState::installed) return VXLocalizedString("Extension installed");
    const std::string format = VXLocalizedString("Available from %@");
    auto filled = outside::formatLocalized(format, {outside::Value(knownExtensionStorefront.name)});
    // A translation whose placeholder cannot be filled gives way to the English wording; if that
    // fails as well, the unfilled format is shown.
    if (filled.ok()) return std::move(filled).value();
    auto english = outside::formatLocalized("Available from %@", {outside::Value(knownExtensionStorefront.name)});
    return english.ok() ? std::move(english).value() : format;
}

Element VXInstallBrowserExtensionTile::body(Context&) const {
    const KRTKnownWebBrowser browser = knownWebBrowser;
    // Stays an empty element when no icon can be loaded; the row is still drawn.
    Element icon;
    if (auto image = vx_bitmapOfImage(browser.applicationIcon())) {
        icon = Image(std::move(*image))
                   .style("resizable", true)
                   .style("aspectRatio", std::string("fit"))
                   .frame(browserIconSize.width, browserIconSize.height);
    }

    // The short name stands in when the application or its record is not found.
    const std::string name = browser.localizedAppName().value_or(browser.shortName());
    Element texts = VStack({Text(name).font(Font::system(13.5, Font::Weight::medium)), Text(subtitle()).foregroundStyle(Color::secondary())}, 1,
                           HorizontalAlignment::leading);

    // One lookup serves both the button and the menu entry, so they open the same page.
    const std::optional<outside::URL> page =
        knownWebBrowserManager ? knownWebBrowserManager->extensionStorefrontForWebBrowser(browser) : std::nullopt;
    Element trailing;
    if (worksWithoutExtension(browser)) {
        trailing = Image("checkmark").font(Font{Font::Style::title, Font::Weight::bold}).style("imageScale", std::string("large")).style(
            "fontDesign", std::string("rounded"));
    } else if (page) {
        // The action runs after body has returned, so it holds its own copies of the browser and
        // the URL.
        trailing = Button(VXLocalizedString("View"), [browser, url = *page] { browser.openURLInWebBrowser(url); });
    }

    std::vector<Element> menu;
    if (page) {
        // Offered even beside a check mark, where the row itself has no button.
        menu.push_back(Button(VXLocalizedString("View Extension in Browser"), [browser, url = *page] { browser.openURLInWebBrowser(url); }));
    }
    // Choosing the entry looks the application up again, so one removed in the meantime is simply
    // not shown.
    if (applicationURL(browser)) menu.push_back(Button(VXLocalizedString("Show Browser in Quelbrook"), [browser] { revealApplication(browser); }));

    // The window background's secondary level in light mode, its quaternary level otherwise.
    const std::string fill = colorScheme == ColorScheme::light ? "windowBackground.secondary" : "windowBackground.quaternary";
    Element background = ZStack({}).style("fill", fill).style("cornerRadius", 12.0).style("cornerStyle", std::string("continuous"));
    return HStack({icon, texts, Spacer(), trailing}, 8, VerticalAlignment::center)
        .padding(EdgeInsets{tilePadding, tilePadding, tilePadding, tilePadding + 2})
        .background(background)
        // The whole rounded tile answers to the context menu, not only its texts.
        .style("contentShape", std::string("roundedRectangle"))
        .contextMenu(std::move(menu))
        .accessibilityIdentifier("InstallBrowserExtensionTile-" + browser.bundleIdentifier);
}
