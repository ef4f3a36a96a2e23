/*
 * Builds the row from the inside out: symbol and message are styled separately, joined in a
 * horizontal stack, then padded, widened and wrapped.
 */
#include "Lockwell/CombinedAccountDetails/VXAccountDetailsCalloutRow.h"

#include "Lockwell/SharedComponents/VXIgnoresInitialFocusViewModifier.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"

using namespace outside::ui;

Element vxAccountDetailsCalloutRowBody(const std::string& systemImage, Color tint, const std::string& message, bool isMessagePrivacySensitive) {
    // The stack below has spacing 0, so this 16 is the gap between symbol and message.
    EdgeInsets trailing;
    trailing.trailing = 16;
    Element symbol = Image(systemImage)
                         .font(Font{Font::Style::largeTitle})
                         .style("accessibilityHidden", true)
                         .padding(trailing)
                         .foregroundStyle(tint);
    // Wraps the message alone, so the flag doesn't reach the symbol.
    VXPrivacySensitive text;
    text.sensitive = isMessagePrivacySensitive;
    text.content = Text(message).font(Font{Font::Style::callout}).foregroundStyle(Color::secondary()).accessibilityIdentifier("CalloutMessage");
    Element texts = VStack({Element(text)}, 6, HorizontalAlignment::leading).style("multilineTextAlignment", std::string("leading"));
    Frame wide;
    wide.maxWidth = Frame::infinity;
    // The spacer takes leftover width, holding a short message beside the symbol; its minimum of 0
    // leaves a long one the full room.
    Element row = HStack({symbol, texts, Spacer().style("minLength", 0.0)}, 0, VerticalAlignment::center)
                      .padding(4)
                      .frame(wide)
                      .style("ignoresMinListRowHeight", true);
    return Element(VXIgnoresMinListRowHeight{std::move(row)});
}
