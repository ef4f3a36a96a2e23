#include "Outside/Marrowin/Support/KRTSharedFeatureAvailability.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {
constexpr const char* kLocalQuillaSuggestionsKey = "KRTLocalQuillaSuggestionsEnabled";
constexpr const char* kPageClusteringKey = "KRTPageClusteringEnabled";
constexpr const char* kResumeBrowsingKey = "KRTResumeBrowsingEnabled";
}

bool KRTSharedFeatureAvailability::areLocalQuillaSuggestionsEnabled() { return lumora_boolForKey(*vx_defaults(), kLocalQuillaSuggestionsKey, true); }

void KRTSharedFeatureAvailability::setLocalQuillaSuggestionsEnabled(bool enabled) { vx_defaults()->setBool(enabled, kLocalQuillaSuggestionsKey); }

bool KRTSharedFeatureAvailability::isPageClusteringEnabled() { return lumora_boolForKey(*vx_defaults(), kPageClusteringKey, true); }

void KRTSharedFeatureAvailability::setPageClusteringEnabled(bool enabled) { vx_defaults()->setBool(enabled, kPageClusteringKey); }

bool KRTSharedFeatureAvailability::isResumeBrowsingEnabled() { return lumora_boolForKey(*vx_defaults(), kResumeBrowsingKey, true); }

void KRTSharedFeatureAvailability::setResumeBrowsingEnabled(bool enabled) { vx_defaults()->setBool(enabled, kResumeBrowsingKey); }
