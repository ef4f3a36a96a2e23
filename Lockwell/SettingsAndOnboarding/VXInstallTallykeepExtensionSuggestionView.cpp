/*
 * Places the caller's image beside a column of texts, a divider and two buttons, and passes each
 * button its closure unchanged. The card keeps no state, so a press changes nothing here beyond
 * what that closure does.
 */
#include "Lockwell/SettingsAndOnboarding/VXInstallTallykeepExtensionSuggestionView.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXInstallTallykeepExtensionSuggestionView::body(Context&) const {
    // The image fills its square whatever its own size, keeping its proportions.
    Element picture = image.style("resizable", true)
                          .style("resizingMode", std::string("stretch"))
                          .style("aspectRatio", std::string("fit"))
                          .frame(imageSize, imageSize).style("accessibilityHidden", true).padding(EdgeInsets{-2, 0, 0, 0});
    // With no line limit, a long title or subtitle wraps onto further lines instead of being cut
    // off.
    Element texts = VStack({Text(title).lineLimit(std::nullopt), Text(subtitle).lineLimit(std::nullopt).foregroundStyle(Color::secondary())},
                           std::nullopt, HorizontalAlignment::leading);
    // The unbounded maximum width gives the spacer room to push both buttons to the trailing edge,
    // although the frame itself is aligned to the leading one.
    Element buttons = HStack({Spacer(), Button(KRTLookUpLocalizedString("Not Now"), notNowContinuation),
                              Button(KRTLookUpLocalizedString("Set Up"), setUpContinuation)})
                          .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()));
    return ZStack({HStack({picture, VStack({texts, Divider().padding(EdgeInsets{2, 0, 2, 0}), buttons}, std::nullopt,
                                          HorizontalAlignment::leading)},
                          6, VerticalAlignment::top)},
                  Alignment::topTrailing())
        .padding(EdgeInsets{1, 0, 2, 0});
}
