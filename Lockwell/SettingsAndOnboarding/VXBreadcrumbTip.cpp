/*
 * Lays the card out as the icon beside a column of header, divider and action row, and keeps no
 * state: both buttons run the functions the caller supplied.
 */
#include "Lockwell/SettingsAndOnboarding/VXBreadcrumbTip.h"

#include "Lockwell/SharedComponents/VXXButton.h"

using namespace outside::ui;

Element VXBreadcrumbTip::body(Context&) const {
    // The unlimited maximum width makes the texts take all the room left in the header, which
    // pushes the close button to the trailing edge. Without a line limit, long localised strings
    // wrap instead of being cut.
    Element texts = VStack({Text(title).font(Font{Font::Style::body, Font::Weight::semibold}).lineLimit(std::nullopt),
                            Text(subtitle).lineLimit(std::nullopt)},
                           std::nullopt, HorizontalAlignment::leading)
                        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
                        .padding(EdgeInsets{4, 0, 4, 0});
    Element header = HStack({texts, VXXButton{cancellationTitle, cancel}}, std::nullopt, VerticalAlignment::top);
    // The spacer pushes the action button to the trailing edge.
    Element actions = HStack({Spacer(), Button(confirmationTitle, confirm).accessibilityIdentifier(confirmButtonIdentifier)});
    return HStack({icon.style("accessibilityHidden", true).padding(EdgeInsets{6, 0, 0, 0}),
                   VStack({header, Divider(), actions})},
                  8, VerticalAlignment::top);
}
