#include "Lockwell/SharedComponents/VXDetailButtonLink.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXDetailButtonLink::body(Context&) const {
    auto action = detailButtonAction;
    return HStack({label, Spacer().style("minLength", 2.0),
                   Button(Label(KRTLookUpLocalizedString("Show Detail", "Show Detail (Button label)"), "info.circle"),
                          [action] {
                              if (action) action();
                          })
                       .buttonStyle("borderless")
                       .style("labelStyle", std::string("iconOnly"))
                       .style("imageScale", std::string("large"))
                       .accessibilityIdentifier("DetailButtonLinkButton")});
}
