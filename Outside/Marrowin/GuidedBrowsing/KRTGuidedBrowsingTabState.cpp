/*
 * Converts a tab's state to a dictionary and back, leaving the nested filter to its own encoder
 * and decoder.
 */
#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingTabState.h"

using outside::Value;

namespace {

bool flag(const outside::Value& v, std::string_view key, bool fallback) {
    const outside::Value* f = v.find(key);
    return f && f->asBool() ? *f->asBool() : fallback;
}

}  // namespace

Value KRTGuidedBrowsingTabState::encoded() const {
    Value::Dictionary d{{"resourceURL", Value(resourceURL.absoluteString())},
                        {"uuid", Value(uuid)},
                        {"isClosable", Value(isClosable)},
                        {"requiresCameraAndMicrophone", Value(requiresCameraAndMicrophone)}};
    // Without a filter the key is left out, which decoding reads back as a null filter.
    if (navigationFilter) d["navigationFilter"] = navigationFilter->encoded();
    return Value(std::move(d));
}

std::optional<KRTGuidedBrowsingTabState> KRTGuidedBrowsingTabState::decode(const Value& value) {
    const Value* url = value.find("resourceURL");
    const Value* uuid = value.find("uuid");
    // Address and identifier are required, and an address that does not parse also rejects the
    // tab; the flags have fallbacks.
    if (!url || !url->asString() || !uuid || !uuid->asString()) return std::nullopt;
    auto parsed = outside::URL::parse(*url->asString());
    if (!parsed) return std::nullopt;
    KRTGuidedBrowsingTabState state{*parsed, *uuid->asString(), nullptr, flag(value, "isClosable", true),
                                    flag(value, "requiresCameraAndMicrophone", false)};
    // A malformed filter does not reject the tab: it becomes null, the same as no filter.
    if (const Value* filter = value.find("navigationFilter")) state.navigationFilter = KRTGuidedBrowsingNavigationFilter::decode(*filter);
    return state;
}
