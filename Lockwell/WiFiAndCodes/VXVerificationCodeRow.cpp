/*
 * Lays out an account beside its current one-time code and offers several ways to copy that code.
 * The body adds the code view only when the account yields a generator, and a timeline view
 * redraws the code as time passes. The copy paths ask a generator for the code instead of taking
 * the text on screen, so they do not depend on when the row was last drawn.
 */
#include "Lockwell/WiFiAndCodes/VXVerificationCodeRow.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/SharedComponents/VXOneClickCopy.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineView.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

namespace {

// A generator that has no code to give yields an empty string, which the callers pass on like a
// code.
std::string currentCode(const KRTTOTPGenerator& generator) { return generator.currentCode().value_or(""); }

// The accessibility action goes through copyCurrentCode() with a copy of the account, while the
// one-click copy gets a closure over the generator. Both work out the code when they are called.
Element codeView(const VXAccount& account, const KRTTOTPGenerator& generator) {
    auto copy = [account] { VXVerificationCodeRow::copyCurrentCode(account); };
    // Read once while the row is built and captured by value below, so a changed setting shows
    // when the row is next built. Demo mode turns the privacy marking off.
    const bool demoMode = VXPrivacySensitive::storedDemoModeEnabled();
    // The text drawn is the formatted code, but its accessibility label is the plain code, so that
    // speech spells out the characters without the separating space.
    Element timeline = VXVerificationCodeTimelineView{generator,
                                                      [demoMode](const VXVerificationCodeTimelineContext& context) {
                                                          // The shared privacy-sensitive modifier draws its content
                                                          // unchanged; the code inside also carries the view layer's
                                                          // own marking, which the desktop's renderer draws.
                                                          Element code = Text(context.formattedCode)
                                                                             .font(Font{Font::Style::body, Font::Weight::semibold, true})
                                                                             .accessibilityLabel(context.code)
                                                                             .style("speechSpellsOutCharacters", true)
                                                                             .style("privacySensitive", !demoMode);
                                                          // The animation is keyed to the formatted code,
                                                          // which stays the same between two codes, so the
                                                          // ticks in between have no change to animate.
                                                          return Element(VXPrivacySensitive{demoMode, true, code})
                                                              .animation(context.formattedCode)
                                                              .style("contentTransition", std::string("numericText"))
                                                              .foregroundStyle(Color::secondary())
                                                              .style("tracking", 1.0);
                                                      },
                                                      true};
    // One click copies the code with the shared feedback.
    return oneClickCopy(timeline.accessibilityAction(KRTLookUpLocalizedString("Copy Code", "Copy Code (Accessibility Action)"), copy), true,
                        KRTLookUpLocalizedString("Copy Code", "Copy Code (Menu Item)"),
                        [generator] { return currentCode(generator); }, Alignment::center(), std::nullopt);
}

}  // namespace

// The generator is made from the account at each call. Without one the method returns before it
// touches the pasteboard, whose contents stay as they were.
void VXVerificationCodeRow::copyCurrentCode(const VXAccount& account) {
    auto generator = account.totpGenerator();
    if (!generator) return;
    hz_writeString(VXPasteboard::general().platformPasteboard(), currentCode(*generator), /*isSensitive=*/true);
}

double VXVerificationCodeRow::minimumHeight() { return KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42; }

Element VXVerificationCodeRow::body(Context&) const {
    using Row = VXAccountRow;
    // A vector, because the number of parts varies: the code view is appended after the spacer,
    // which pushes it to the far edge, and is left out for an account without a generator.
    std::vector<Element> parts{
        Row{account, Row::TitleLayout::of(Row::TitleLayout::Kind::title), Row::SubtitleLayout::of(Row::SubtitleLayout::Kind::username),
            Color::secondary(), searchText},
        Spacer()};
    if (auto generator = account.totpGenerator()) parts.push_back(codeView(account, *generator));
    // Captures a copy of the account, not this view value, which may be gone by the time a menu
    // item is chosen.
    auto copy = [account = account] { copyCurrentCode(account); };
    Frame frame;
    // Only a minimum is set, so taller content can still make the row grow.
    frame.minHeight = minimumHeight();
    // Both menus share one action and are attached whether or not there is a code; without a
    // generator, choosing an item has no effect.
    return HStack(std::move(parts))
        .frame(frame)
        .padding(EdgeInsets{0, 0, 0, 8})
        .editMenu({Button(Text(KRTLookUpLocalizedString("Copy")), copy)})
        .contextMenu({Button(Label(KRTLookUpLocalizedString("Copy Code", "Copy Verification Code (Menu Item)"), "doc.on.doc"), copy)});
}
