#include "Lockwell/SharedComponents/VXAdapativeStackLabeledContentStyle.h"

#include <climits>

using namespace outside::ui;

namespace {

struct AdaptiveLabeledContentRow {
    VXAdapativeStackLabeledContentStyle style;
    Element label;
    Element value;

    Element body(Context& cx) const {
        if (isAccessibilitySize(cx.environment(env::dynamicTypeSize)))
            return VStack({label.lineLimit(INT_MAX), value.lineLimit(INT_MAX)}, 2, HorizontalAlignment::leading);
        return HStack({label.lineLimit(style.labelCanBeMultiline ? INT_MAX : 1), Spacer(), value.lineLimit(1)}, std::nullopt,
                      style.verticalAlignment);
    }
};

}  // namespace

Element VXAdapativeStackLabeledContentStyle::makeBody(Element label, Element value) const {
    return Element(AdaptiveLabeledContentRow{*this, std::move(label), std::move(value)});
}
