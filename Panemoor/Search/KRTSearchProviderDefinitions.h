// The built-in search engines as definition dictionaries in the form KRTSearchProvider reads,
// the desktop order of the engines by region, the lookup from an engine identifier to its short
// name and the engines' exported constants. Plain data built once per process; every function
// may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Velloway/Search/KRTFarscopeDomains.h"

// Each identifier is a whole string to be compared in full. The plain Yahoo and Yandex identifiers
// are also the beginnings of longer ones: "com.zantic.lumora.search.yandex" starts all five
// regional Yandex identifiers, so a prefix test would take the Turkish engine for the plain one.
// The constants are pointers, so == between two of them compares addresses; wrap one side in
// std::string_view to compare the text.
inline constexpr const char* KRTSearchProviderIdentifierGoogle = "com.zantic.lumora.search.google";
inline constexpr const char* KRTSearchProviderIdentifierYahooJapan = "com.zantic.lumora.search.yahoo.japan";
inline constexpr const char* KRTSearchProviderIdentifierYahoo = "com.zantic.lumora.search.yahoo";
inline constexpr const char* KRTSearchProviderIdentifierBing = "com.zantic.lumora.search.bing";
inline constexpr const char* KRTSearchProviderIdentifierBaidu = "com.zantic.lumora.search.baidu";
inline constexpr const char* KRTSearchProviderIdentifierYandexRussia = "com.zantic.lumora.search.yandex.russia";
inline constexpr const char* KRTSearchProviderIdentifierYandexTurkey = "com.zantic.lumora.search.yandex.turkey";
inline constexpr const char* KRTSearchProviderIdentifierYandexBelarus = "com.zantic.lumora.search.yandex.belarus";
inline constexpr const char* KRTSearchProviderIdentifierYandexUkraine = "com.zantic.lumora.search.yandex.ukraine";
inline constexpr const char* KRTSearchProviderIdentifierYandexKazakhstan = "com.zantic.lumora.search.yandex.kazakhstan";
inline constexpr const char* KRTSearchProviderIdentifierYandex = "com.zantic.lumora.search.yandex";
inline constexpr const char* KRTSearchProviderIdentifierDuckDuckGo = "com.zantic.lumora.search.duckduckgo";
inline constexpr const char* KRTSearchProviderIdentifierSogou = "com.zantic.lumora.search.sogou";
inline constexpr const char* KRTSearchProviderIdentifierQihoo = "com.zantic.lumora.search.qihoo";
inline constexpr const char* KRTSearchProviderIdentifierEcosia = "com.zantic.lumora.search.ecosia";
inline constexpr const char* KRTSearchProviderIdentifierDouyin = "com.zantic.lumora.search.douyin";

// The numbers follow the order of the identifiers above, starting at 2 for Google and rising by
// one to 16 for Ecosia.
inline constexpr std::int64_t KRTSearchProviderIDGoogle = 2;
inline constexpr std::int64_t KRTSearchProviderIDYahooJapan = 3;
inline constexpr std::int64_t KRTSearchProviderIDYahoo = 4;
inline constexpr std::int64_t KRTSearchProviderIDBing = 5;
inline constexpr std::int64_t KRTSearchProviderIDBaidu = 6;
inline constexpr std::int64_t KRTSearchProviderIDYandexRussia = 7;
inline constexpr std::int64_t KRTSearchProviderIDYandexTurkey = 8;
inline constexpr std::int64_t KRTSearchProviderIDYandexBelarus = 9;
inline constexpr std::int64_t KRTSearchProviderIDYandexUkraine = 10;
inline constexpr std::int64_t KRTSearchProviderIDYandexKazakhstan = 11;
inline constexpr std::int64_t KRTSearchProviderIDYandex = 12;
inline constexpr std::int64_t KRTSearchProviderIDDuckDuckGo = 13;
inline constexpr std::int64_t KRTSearchProviderIDSogou = 14;
inline constexpr std::int64_t KRTSearchProviderIDQihoo = 15;
inline constexpr std::int64_t KRTSearchProviderIDEcosia = 16;
// The run breaks here: Douyin is the sixteenth constant, yet its number is 18 and not 17. An ID
// therefore can't be worked out from a position in the list.
inline constexpr std::int64_t KRTSearchProviderIDDouyin = 18;

// There are ten short names for sixteen identifiers, as Yahoo Japan and the five regional Yandex
// engines have no constant of their own here. A short name is thus too coarse to stand in for an
// identifier.
inline constexpr const char* KRTSearchProviderShortNameGoogle = "Google";
// The exclamation mark is part of the value, so a comparison with "Yahoo" fails.
inline constexpr const char* KRTSearchProviderShortNameYahoo = "Yahoo!";
inline constexpr const char* KRTSearchProviderShortNameBing = "Bing";
inline constexpr const char* KRTSearchProviderShortNameBaidu = "Baidu";
inline constexpr const char* KRTSearchProviderShortNameYandex = "Yandex";
inline constexpr const char* KRTSearchProviderShortNameDuckDuckGo = "DuckDuckGo";
inline constexpr const char* KRTSearchProviderShortNameSogou = "Sogou";
inline constexpr const char* KRTSearchProviderShortNameQihoo = "Qihoo";
inline constexpr const char* KRTSearchProviderShortNameEcosia = "Ecosia";
inline constexpr const char* KRTSearchProviderShortNameDouyin = "Douyin";

// These are the names of keys, not tracking codes themselves. They differ just in their last word,
// so a mix-up still compiles.
inline constexpr const char* KRTSearchProviderBaiduTrackingCodeTobrinKey = "baiduTrackingCodeTobrin";
inline constexpr const char* KRTSearchProviderBaiduTrackingCodeMarwelKey = "baiduTrackingCodeMarwel";
inline constexpr const char* KRTSearchProviderBaiduTrackingCodeHalvoKey = "baiduTrackingCodeHalvo";


// Returns a reference to a shared constant list. Bind it to a const reference, since plain auto
// copies every dictionary, and copy a dictionary before changing it.
const std::vector<outside::Value::Dictionary>& KRTSearchProviderDefinitions();
// Desktop display order; `setupCountry` and `servicesRegion` override the system's answers
// (the set-up country and the internet services region) for tests.
std::vector<std::string> KRTSearchProviderShortNameOrderOnHalvo();
// Both parameters have the same type, so swapped arguments compile without a warning: the set-up
// country comes first, the services region second.
std::vector<std::string> KRTSearchProviderShortNameOrderOnHalvoFor(std::string_view setupCountry, std::string_view servicesRegion);
// The result is optional, so test it before reading it; an absent name is distinct from an empty
// one.
std::optional<std::string> KRTSearchProviderShortNameForProviderIdentifier(std::string_view identifier);
const std::vector<std::string>& KRTGoogleSearchHostSuffixes();
// The transparent comparator std::less<> lets find() take a string_view or a literal without
// building a std::string. The map is returned by value, so a caller may alter its copy.
std::map<std::string, std::string, std::less<>> KRTSearchProviderBaiduTrackingCodeTemplateParameterValues(bool flag);

// These three return a dictionary by value, unlike the full list above, so a test may change what
// it gets without touching shared data.
outside::Value::Dictionary test_KRTSearchProviderDefinitionGoogle();
outside::Value::Dictionary test_KRTSearchProviderDefinitionYahoo();
outside::Value::Dictionary test_KRTSearchProviderDefinitionEcosia();
