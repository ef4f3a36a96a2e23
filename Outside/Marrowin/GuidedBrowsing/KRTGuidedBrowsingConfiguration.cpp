/*
 * Turns the session's four flags into a dictionary and back; the key names here must stay the same
 * on both sides.
 */
#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingConfiguration.h"

using outside::Value;

namespace {

bool flag(const outside::Value& v, std::string_view key, bool fallback) {
    const outside::Value* f = v.find(key);
    // A missing entry and one that is not a boolean both give the fallback.
    return f && f->asBool() ? *f->asBool() : fallback;
}

}  // namespace

Value KRTGuidedBrowsingConfiguration::encoded() const {
    return Value(Value::Dictionary{{"allowOpeningNewTabs", Value(allowOpeningNewTabs_)},
                                   {"showNavigationControls", Value(showNavigationControls_)},
                                   {"showOpenInBrowser", Value(showOpenInBrowser_)},
                                   {"allowUserInitiatedSessionTermination", Value(allowUserInitiatedSessionTermination_)}});
}

std::shared_ptr<const KRTGuidedBrowsingConfiguration> KRTGuidedBrowsingConfiguration::decode(const Value& value) {
    if (!value.isDictionary()) return nullptr;
    // An empty dictionary still decodes: the three permissions fall back to off, while ending the
    // session falls back to allowed, so the user is not locked in by an absent key.
    return std::make_shared<const KRTGuidedBrowsingConfiguration>(flag(value, "allowOpeningNewTabs", false), flag(value, "showNavigationControls", false),
                                                                  flag(value, "showOpenInBrowser", false),
                                                                  flag(value, "allowUserInitiatedSessionTermination", true));
}
