// The search-result service's names of the engines' domains, one for searches and one for
// completions per engine; engines without domains of their own share the "other" one.
#pragma once

// Holds the domain strings as compile-time constants, a search and a completion name for each
// listed engine and a single catch-all, so code that names a domain shares one spelling. The
// strings differ only in the engine and purpose parts after the common prefix. They are plain
// character pointers: == on two of them compares addresses, so compare the text, for instance
// through std::string_view.
inline constexpr const char* KRTFarscopeDomainLumoraGoogleSearch = "lumora.google.search";
inline constexpr const char* KRTFarscopeDomainLumoraGoogleCompletion = "lumora.google.completion";
inline constexpr const char* KRTFarscopeDomainLumoraYahooSearch = "lumora.yahoo.search";
inline constexpr const char* KRTFarscopeDomainLumoraYahooCompletion = "lumora.yahoo.completion";
inline constexpr const char* KRTFarscopeDomainLumoraBingSearch = "lumora.bing.search";
inline constexpr const char* KRTFarscopeDomainLumoraBingCompletion = "lumora.bing.completion";
inline constexpr const char* KRTFarscopeDomainLumoraBaiduSearch = "lumora.baidu.search";
inline constexpr const char* KRTFarscopeDomainLumoraBaiduCompletion = "lumora.baidu.completion";
inline constexpr const char* KRTFarscopeDomainLumoraDuckDuckGoSearch = "lumora.duckduckgo.search";
inline constexpr const char* KRTFarscopeDomainLumoraDuckDuckGoCompletion = "lumora.duckduckgo.completion";
inline constexpr const char* KRTFarscopeDomainLumoraSogouSearch = "lumora.sogou.search";
inline constexpr const char* KRTFarscopeDomainLumoraSogouCompletion = "lumora.sogou.completion";
inline constexpr const char* KRTFarscopeDomainLumoraQihooSearch = "lumora.qihoo.search";
inline constexpr const char* KRTFarscopeDomainLumoraQihooCompletion = "lumora.qihoo.completion";
inline constexpr const char* KRTFarscopeDomainLumoraEcosiaSearch = "lumora.ecosia.search";
inline constexpr const char* KRTFarscopeDomainLumoraEcosiaCompletion = "lumora.ecosia.completion";
inline constexpr const char* KRTFarscopeDomainLumoraDouyinSearch = "lumora.douyin.search";
inline constexpr const char* KRTFarscopeDomainLumoraDouyinCompletion = "lumora.douyin.completion";
// Has no search or completion half, so from this name alone the two uses can't be told apart,
// unlike the pairs above.
inline constexpr const char* KRTFarscopeDomainLumoraOther = "lumora.other";
