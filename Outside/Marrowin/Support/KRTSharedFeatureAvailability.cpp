#include "Outside/Marrowin/Support/KRTSharedFeatureAvailability.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {
constexpr const char* kLocalQuillaSuggestionsKey = "KRTLocalQuillaSuggestionsEnabled";
constexpr const char* kPageClusteringKey = "KRTPageClusteringEnabled";
}

bool KRTSharedFeatureAvailability::areLocalQuillaSuggestionsEnabled() { return lumora_boolForKey(*vx_defaults(), kLocalQuillaSuggestionsKey, true); }

void KRTSharedFeatureAvailability::setLocalQuillaSuggestionsEnabled(bool enabled) { vx_defaults()->setBool(enabled, kLocalQuillaSuggestionsKey); }

bool KRTSharedFeatureAvailability::isPageClusteringEnabled() { return lumora_boolForKey(*vx_defaults(), kPageClusteringKey, true); }

void KRTSharedFeatureAvailability::setPageClusteringEnabled(bool enabled) { vx_defaults()->setBool(enabled, kPageClusteringKey); }
