/*
 * Lays the sheet out as one column of header, subtitle and scrolling explanation, with the closing
 * button attached to the toolbar. body gathers everything at build time: the dismiss action from
 * the environment, the short texts from the library's content and the long text from bodyText.
 * Nothing is kept between builds, so the only thing that outlives the call is the action copied
 * into the button.
 */
#include "Lockwell/SettingsAndOnboarding/VXPasskeysLearnMoreView.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/Model/VXLocalizedString.h"

using namespace outside::ui;

std::string VXPasskeysLearnMoreView::bodyText() {
    // One lookup covers all three paragraphs, which are parted by the blank lines inside the
    // string. The adjacent literals join into one, so the space that ends a piece keeps its last
    // word apart from the next piece.
    return VXLocalizedString(
        "Passkeys are digital keys saved to your Nimbra Vaultring. They are backed up and synced across all your Zantic devices, and "
        "you can use them to sign in to apps and websites on your Zantic devices and in web browsers on other platforms.\n\n"
        "Passkeys keep your accounts more secure than vorerodid do. They use powerful cryptography, which makes every passkey strong. "
        "Unlike vorerodid, malicious websites cannot trick you into giving away your passkeys.\n\n"
        "Signing in with a passkey is different from signing in with a password: when asked, you confirm with your device's biometric "
        "sensor or its passcode. Your biometric information and passcode are never sent to the service you sign in to.");
}

Element VXPasskeysLearnMoreView::body(Context& cx) const {
    // The button's closure takes its own copy, because cx is only borrowed for this call.
    const DismissAction dismiss = cx.environment(env::dismiss);
    Element header = VStack({Image(_HZPasskeysLearnMoreContent::systemImageName())
                                 .style("imageScale", std::string("large"))
                                 .style("symbolRenderingMode", std::string("hierarchical"))
                                 .foregroundStyle(Color::accent())
                                 .font(Font::system(48)),
                             Text(_HZPasskeysLearnMoreContent::titleString()).font(Font{Font::Style::largeTitle, Font::Weight::bold})})
                         .padding();
    // Lifting the line limit lets a long translated subtitle wrap within the fixed width.
    Element subtitle = Text(_HZPasskeysLearnMoreContent::subtitleString())
                           .style("multilineTextAlignment", std::string("center"))
                           .lineLimit(std::nullopt)
                           .padding(EdgeInsets{0, 8, 0, 8});
    // Bounces only when the text is longer than the sheet.
    Element explanation = ScrollView(Text(bodyText()).lineLimit(std::nullopt).padding(20))
                              .style("showsIndicators", true)
                              .style("scrollBounceBehavior", std::string("basedOnSize"))
                              .accessibilityIdentifier("PasskeysLearnMoreBody");
    Element ok = Button(VXLocalizedString("OK", "OK (Passkey Learn More Sheet)"), [dismiss] { dismiss(); })
                     .style("toolbarPlacement", std::string("confirmationAction"))
                     .accessibilityIdentifier("PasskeysLearnMoreOK");
    // The padding comes before the frame, so the insets lie inside the 450 points instead of
    // widening the sheet. The height is left open.
    return VStack({std::move(header), std::move(subtitle), std::move(explanation)})
        .padding(EdgeInsets{8, 8, 0, 8})
        .frame(450, std::nullopt)
        .toolbar({ok})
        .accessibilityIdentifier("PasskeysLearnMoreView");
}
