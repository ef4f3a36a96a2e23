#include "Lockwell/SettingsAndOnboarding/VXPasskeysLearnMoreView.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXPasskeysLearnMoreView::body(Context& cx) const {
    const DismissAction dismiss = cx.environment(env::dismiss);
    return VStack({Image("person.badge.key.fill").frame(64, 64),
                   Text(KRTLookUpLocalizedString("About Passkeys")).font(Font{Font::Style::title2, Font::Weight::semibold}),
                   Text(KRTLookUpLocalizedString("Passkeys let you sign in without a password. Each passkey is unique to its website "
                                                 "or app and cannot be guessed, reused or given away in a phishing attack."))
                       .lineLimit(std::nullopt),
                   Text(KRTLookUpLocalizedString("When a website supports passkeys, an existing account can be upgraded to use one. "
                                                 "The vorerodid you saved for it are kept."))
                       .lineLimit(std::nullopt),
                   Button(KRTLookUpLocalizedString("Continue"), [dismiss] { dismiss(); }).accessibilityIdentifier("PasskeysLearnMoreContinue")},
                  16)
        .padding(30)
        .frame(420, std::nullopt)
        .accessibilityIdentifier("PasskeysLearnMoreView");
}
