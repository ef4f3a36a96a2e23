/*
 * Builds the row's element from its two flags and carries out its two actions. Editing leads to a
 * text field or plain text, otherwise to a button whose click and accessibility action go to the
 * static functions. Both closures read the bound text when they run, so they act on its value at
 * that moment.
 */
#include "Lockwell/AddAccount/VXWebsiteRow.h"

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

void VXWebsiteRow::openWebsite(const std::string& website, const OpenURLAction& openURL) {
    // The scheme is always put in front, also before one the text already has.
    if (auto url = outside::URL::parse("https://" + website)) openURL(url->absoluteString());
}

void VXWebsiteRow::copyWebsite(const std::string& website) { hz_writeString(VXPasteboard::general().platformPasteboard(), website, /*isSensitive=*/false); }

Element VXWebsiteRow::body(Context& cx) const {
    Element content;
    // `isEditable` counts only while editing; outside it the row is the button whatever that flag
    // says.
    if (isEditing && isEditable) {
        content = TextField(KRTLookUpLocalizedString("site.example", "site.example (Website Row)"), website)
                      .accessibilityLabel(KRTLookUpLocalizedString("Website", "Website (Row)"))
                      .style("labelsHidden", true)
                      .style("autocorrectionDisabled", true);
    } else if (isEditing) {
        content = Text(website.get());
    } else {
        // Read while the context is at hand, as the click's closure runs later and captures no
        // context.
        const OpenURLAction openURL = cx.environment(env::openURL);
        // A local copy of the binding lets the closures capture it instead of `this`, a plain
        // value that may be gone by the click.
        const Binding<std::string> text = website;
        content = Button(HStack({Text(website.get()), Spacer(), Image(systemImage).foregroundStyle(Color::hierarchicalSecondary())},
                                std::nullopt, VerticalAlignment::center)
                             .style("contentShape", std::string("rectangle")),
                         [text, openURL] { openWebsite(text.get(), openURL); })
                      .buttonStyle("plain")
                      .accessibilityAction(KRTLookUpLocalizedString("Copy Website"), [text] { copyWebsite(text.get()); });
    }
    return HStack({std::move(content)}, std::nullopt, VerticalAlignment::center);
}
