// Names the For You section shares between the browser and its start page library: the
// notifications the mediator and its data sources post with their user-info keys, the per-site
// preference that bans a site from the section, and how long a visited page stays out of it.
#pragma once

inline constexpr const char* KRTForYouRecommendationMediatorContentDidChangeNotification =
    "KRTForYouRecommendationMediatorContentDidChangeNotification";
inline constexpr const char* KRTForYouRecommendationMediatorContentDidChangeSourceKey = "KRTForYouRecommendationMediatorContentDidChangeSourceKey";
inline constexpr const char* KRTForYouRecommendationMediatorDidUpdateImageForItemNotification =
    "KRTForYouRecommendationMediatorDidUpdateImageForItemNotification";
inline constexpr const char* KRTForYouRecommendationMediatorRecommendationKey = "KRTForYouRecommendationMediatorRecommendationKey";

inline constexpr const char* KRTForYouSitePreferenceIdentifier = "ForYouSitePreference";
inline constexpr const char* KRTPerSitePreferenceNameForYou = "PerSitePreferencesForYou";

// A page visited within this many seconds is not recommended again; Found In looks back as far.
inline constexpr double KRTForYouRelevancyThresholdInSeconds = 4 * 60 * 60;
