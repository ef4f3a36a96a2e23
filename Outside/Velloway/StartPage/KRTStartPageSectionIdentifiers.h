// The identifiers of the start page's sections: the vocabulary the section manager, its stored
// layouts and the browser's start page share. Stable strings; a stored layout names its
// sections by them.
#pragma once

inline constexpr const char* KRTStartPageSectionCloudTabs = "CloudTabs";
inline constexpr const char* KRTStartPageSectionFavorites = "Favorites";
inline constexpr const char* KRTStartPageSectionFrequentlyVisited = "FrequentlyVisited";
inline constexpr const char* KRTStartPageSectionPrivacyReport = "PrivacyReport";
inline constexpr const char* KRTStartPageSectionReadingList = "ReadingList";
inline constexpr const char* KRTStartPageSectionQuillaSuggestions = "QuillaSuggestions";
inline constexpr const char* KRTStartPageSectionHighlights = "Highlights";
inline constexpr const char* KRTStartPageSectionSuggestions = "Suggestions";
inline constexpr const char* KRTStartPageSectionRecentlyClosedTabs = "RecentlyClosedTabs";
inline constexpr const char* KRTStartPageSectionTabGroupFavorites = "TabGroupFavorites";
inline constexpr const char* KRTStartPageSectionResumeBrowsing = "ResumeBrowsing";
