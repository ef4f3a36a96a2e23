/*
 * Wraps the filter text in a one-entry dictionary and reads it back without checking its content.
 */
#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingNavigationFilter.h"

using outside::Value;

Value KRTGuidedBrowsingNavigationFilter::encoded() const { return Value(Value::Dictionary{{"filterString", Value(filterString_)}}); }

std::shared_ptr<const KRTGuidedBrowsingNavigationFilter> KRTGuidedBrowsingNavigationFilter::decode(const Value& value) {
    const Value* text = value.find("filterString");
    // A missing or non-text entry gives null instead of an empty filter.
    if (!text || !text->asString()) return nullptr;
    return std::make_shared<const KRTGuidedBrowsingNavigationFilter>(*text->asString());
}
