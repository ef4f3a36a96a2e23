#include "Lockwell/SharedComponents/VXDetailButtonLink.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXDetailButtonLink::body(Context&) const {
    auto action = detailAction;
    return HStack({label, Spacer(),
                   Button(Image("info.circle"), [action] {
                       if (action) action();
                   })
                       .buttonStyle("borderless")
                       .accessibilityLabel(KRTLookUpLocalizedString("Details"))
                       .accessibilityIdentifier("DetailButtonLinkButton")});
}
