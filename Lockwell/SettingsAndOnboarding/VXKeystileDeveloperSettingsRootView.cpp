/*
 * Builds a form with a single section from what the feature manager reports about the rules
 * snapshot. The page takes the open-URL action from the environment and hands it to the section,
 * which joins a button to a footer parsed from Markdown. The commit in the button's title is read
 * whenever the section is evaluated.
 */
#include "Lockwell/SettingsAndOnboarding/VXKeystileDeveloperSettingsRootView.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXMarkdown.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/URL.h"
#include "Outside/Pinhallow/HZFeatureManager.h"

using namespace outside::ui;

namespace {

constexpr std::string_view kFooterMarkdown =
    "Password AutoFill, saving, and generating makes use of app and website-specific rules in the Tessmoor open source project. "
    "Zantic periodically ingests the latest updates and delivers to devices. [Learn More…](https://tessmoor.example/)";

std::string snapshotTitle() {
    const std::string commit = HZFeatureManager::shared().tessmoorProjectImportCommit();
    // A commit shorter than seven characters is kept whole and an empty one stays empty, since
    // position 0 is valid in any string; "0123456789" becomes "0123456".
    const std::string shortCommit = commit.substr(0, 7);
    const std::string format = VXLocalizedString("Open Commit %@");
    auto filled = outside::formatLocalized(format, {outside::Value(shortCommit)});
    // If the localised format cannot be filled, the English words with the same short commit stand
    // in, so the button still has a title.
    return filled ? *filled : "Open Commit " + shortCommit;
}

struct QuirksSnapshotSection {
    OpenURLAction openURL;

    Element body(Context&) const {
        // The closure holds its own copy of the action, because it runs on a later press and must
        // not depend on this section value still existing.
        Element button = Button(snapshotTitle(), [openURL = openURL] {
                             openURL(HZFeatureManager::shared().tessmoorProjectURL().absoluteString());
                         }).accessibilityIdentifier("OpenQuirksSnapshotCommit");
        auto footer = VXQuirksSnapshotFooter(VXLocalizedString(kFooterMarkdown, "Quirks snapshot footer"));
        return Section({std::move(button)}, Element{}, footer ? std::move(*footer) : Element{});
    }
};

}  // namespace

std::optional<Element> VXQuirksSnapshotFooter(std::string_view markdown) {
    // Parsed as Markdown (its whole syntax); a text that does not parse gives no footer, and
    // the error is dropped.
    auto text = VXAttributedStringFromMarkdown(markdown);
    if (!text.ok()) return std::nullopt;
    return VXAttributedText(text.value()).accessibilityIdentifier("QuirksSnapshotFooter");
}

Element VXKeystileDeveloperSettingsRootView::body(Context& cx) const {
    return Form({Element(QuirksSnapshotSection{cx.environment(env::openURL)})})
        .navigationTitle(VXLocalizedString("Keystile Testing"))
        .accessibilityIdentifier("KeystileDeveloperSettings");
}
