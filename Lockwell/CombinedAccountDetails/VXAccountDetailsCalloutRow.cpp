#include "Lockwell/CombinedAccountDetails/VXAccountDetailsCalloutRow.h"

#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"

using namespace outside::ui;

Element VXAccountDetailsCalloutRow::body(Context&) const {
    EdgeInsets trailing;
    trailing.trailing = 16;
    Element symbol = Image(systemImage)
                         .font(Font{Font::Style::largeTitle})
                         .foregroundStyle(tint)
                         .style("accessibilityHidden", true)
                         .padding(trailing);
    VXPrivacySensitive text;
    text.sensitive = isMessagePrivacySensitive;
    text.content = Text(message).font(Font{Font::Style::callout}).foregroundStyle(Color::secondary()).accessibilityIdentifier("CalloutMessage");
    Element texts = VStack({Element(text)}, 6, HorizontalAlignment::leading).style("multilineTextAlignment", std::string("leading"));
    Frame wide;
    wide.maxWidth = Frame::infinity;
    return HStack({symbol, texts, Spacer()}, 0, VerticalAlignment::center)
        .padding(4)
        .frame(wide)
        .style("ignoresMinListRowHeight", true);
}
