/*
 * Builds the built-in search engines as definition dictionaries, the input
 * KRTSearchProvider::initWithDictionary takes. A function for each engine or engine family starts
 * from base(), adds hosts, home pages and URL templates, and calls safeSearch() if the engine has
 * such a parameter, after its Halvo template is in place. KRTSearchProviderDefinitions() runs them
 * all once and keeps the list for the life of the process; the map from identifier to short name
 * is derived from that list. The display orders are written out by hand and meet the definitions
 * only through the short name, so renaming an engine means changing both. Braced names such as
 * {searchTerms} stay in the templates as text here.
 */
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"

#include <cstdlib>
#include <mutex>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Panemoor/Search/KRTSearchProvider.h"

using outside::Value;

namespace {

using Dict = Value::Dictionary;

// Serves the literal braced lists; each literal becomes its own string element. Order and
// duplicates are kept, and an empty list gives an empty array, not an absent value.
Value strings(std::initializer_list<std::string> list) {
    Value::Array a;
    for (const auto& s : list) a.emplace_back(s);
    return Value(std::move(a));
}

// Same result for lists put together at run time, such as the home pages built in loops.
Value strings(const std::vector<std::string>& list) {
    Value::Array a;
    for (const auto& s : list) a.emplace_back(s);
    return Value(std::move(a));
}

// The fields every definition has.
// The engine's name as the library's string table gives it, the English text as key.
std::string localized(const char* english) {
    // The bundle is looked up on each call, but the names in the shared list are translated just
    // once, when that list is built. Without the bundle the English text itself becomes the name,
    // so the field is filled either way.
    auto bundle = outside::Bundle::named("Panemoor");
    return bundle ? bundle->localizedString(english, english) : std::string(english);
}

// An optional argument given as nullopt leaves its key out of the dictionary altogether, with no
// empty or zero value in its place: DuckDuckGo and Ecosia have no localized name, Douyin no
// endpoint or result type. The number must not be zero and the names and identifier must not be
// empty, because initWithDictionary makes no record from such a definition.
Dict base(const char* shortName, const char* scriptingName, std::optional<const char*> localizedName, std::int64_t number,
          const char* identifier, std::optional<std::int64_t> endpoint, std::optional<std::int64_t> resultType,
          const char* farscopeSearch, const char* farscopeCompletion) {
    Dict d;
    d[KRTSearchProviderDefinitionShortNameKey] = shortName;
    d[KRTSearchProviderDefinitionScriptingNameKey] = scriptingName;
    if (localizedName) d[KRTSearchProviderDefinitionLocalizedNameKey] = localized(*localizedName);
    d[KRTSearchProviderDefinitionSearchEngineIDKey] = number;
    d[KRTSearchProviderDefinitionSearchEngineIdentifierKey] = identifier;
    if (endpoint) d[KRTSearchProviderDefinitionFarscopeSearchEndpointTypeKey] = *endpoint;
    if (resultType) d[KRTSearchProviderDefinitionFarscopeSearchResultTypeKey] = *resultType;
    d[KRTSearchProviderDefinitionFarscopeSearchIdentifierKey] = farscopeSearch;
    d[KRTSearchProviderDefinitionFarscopeSearchSuggestionIdentifierKey] = farscopeCompletion;
    return d;
}

// Writes one parameter in three forms: a suffix, a dictionary entry and a complete Halvo template.
// The Halvo search template must already be in d, since the third form is read from it, and it
// must already contain a "?", since the parameter is joined with "&". For Ecosia, "sfn" and "true"
// give the suffix "&sfn=true" and a template ending in "&tts=lumora_halvo&sfn=true". The value is
// stored as text even when it looks like a number or a boolean.
void safeSearch(Dict& d, const std::string& key, const std::string& value) {
    d[KRTSearchProviderDefinitionSafeSearchSuffixKey] = "&" + key + "=" + value;
    d[KRTSearchProviderDefinitionSafeSearchURLQueryParametersKey] = Dict{{key, Value(value)}};
    d[KRTSearchProviderDefinitionSafeSearchURLTemplateHalvoKey] =
        *d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey].asString() + "&" + key + "=" + value;
}

// Each entry starts with a dot and has no "www". makeGoogle puts "www" straight in front to form
// the home pages, so an entry without the dot would give "wwwgoogle.com".
const char* const kGoogleSuffixes[] = {
    ".google.com", ".google.ad", ".google.ae", ".google.com.af", ".google.com.ag", ".google.com.ai", ".google.al",
    ".google.am", ".google.co.ao", ".google.com.ar", ".google.as", ".google.at", ".google.com.au", ".google.az",
    ".google.ba", ".google.com.bd", ".google.be", ".google.bf", ".google.bg", ".google.com.bh", ".google.bi",
    ".google.bj", ".google.com.bn", ".google.com.bo", ".google.com.br", ".google.bs", ".google.bt", ".google.co.bw",
    ".google.by", ".google.com.bz", ".google.ca", ".google.cd", ".google.cf", ".google.cg", ".google.ch",
    ".google.ci", ".google.co.ck", ".google.cl", ".google.cm", ".google.cn", ".google.com.co", ".google.co.cr",
    ".google.com.cu", ".google.cv", ".google.com.cy", ".google.cz", ".google.de", ".google.dj", ".google.dk",
    ".google.dm", ".google.com.do", ".google.dz", ".google.com.ec", ".google.ee", ".google.com.eg", ".google.es",
    ".google.com.et", ".google.fi", ".google.com.fj", ".google.fm", ".google.fr", ".google.ga", ".google.ge",
    ".google.gg", ".google.com.gh", ".google.com.gi", ".google.gl", ".google.gm", ".google.gr", ".google.com.gt",
    ".google.gy", ".google.com.hk", ".google.hn", ".google.hr", ".google.ht", ".google.hu", ".google.co.id",
    ".google.ie", ".google.co.il", ".google.im", ".google.co.in", ".google.iq", ".google.is", ".google.it",
    ".google.je", ".google.com.jm", ".google.jo", ".google.co.jp", ".google.co.ke", ".google.com.kh", ".google.ki",
    ".google.kg", ".google.co.kr", ".google.com.kw", ".google.kz", ".google.la", ".google.com.lb", ".google.li",
    ".google.lk", ".google.co.ls", ".google.lt", ".google.lu", ".google.lv", ".google.com.ly", ".google.co.ma",
    ".google.md", ".google.me", ".google.mg", ".google.mk", ".google.ml", ".google.com.mm", ".google.mn",
    ".google.ms", ".google.com.mt", ".google.mu", ".google.mv", ".google.mw", ".google.com.mx", ".google.com.my",
    ".google.co.mz", ".google.com.na", ".google.com.ng", ".google.com.ni", ".google.ne", ".google.nl", ".google.no",
    ".google.com.np", ".google.nr", ".google.nu", ".google.co.nz", ".google.com.om", ".google.com.pa",
    ".google.com.pe", ".google.com.pg", ".google.com.ph", ".google.com.pk", ".google.pl", ".google.pn",
    ".google.com.pr", ".google.ps", ".google.pt", ".google.com.py", ".google.com.qa", ".google.ro", ".google.ru",
    ".google.rw", ".google.com.sa"
};

// Hosts and home pages both come from the one suffix list, so a country added there is picked up
// in both places.
Dict makeGoogle() {
    Dict d = base("Google", "Google", "Google", 2, KRTSearchProviderIdentifierGoogle, 2, 9, KRTFarscopeDomainLumoraGoogleSearch,
                  KRTFarscopeDomainLumoraGoogleCompletion);
    const auto& suffixes = KRTGoogleSearchHostSuffixes();
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings(suffixes);
    std::vector<std::string> homes;
    for (const auto& s : suffixes) {
        homes.push_back("http://www" + s + "/");
        homes.push_back("https://www" + s + "/");
    }
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings(homes);
    d[KRTSearchProviderDefinitionPathPrefixesKey] =
        strings({"/search", "/catalogs", "/froogle", "/groups", "/images", "/local", "/videosearch", "/news", "/nwshp"});
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] =
        "https://www.google.{topLevelDomain}/search?q={searchTerms}&ie=UTF-8&oe=UTF-8&hl={languageCode}&client=lumora";
    // Differs from the general template only in its scheme, http in place of https; the parameters
    // are the same and should be changed together.
    d[KRTSearchProviderDefinitionSearchURLTemplateChinaKey] =
        "http://www.google.{topLevelDomain}/search?q={searchTerms}&ie=UTF-8&oe=UTF-8&hl={languageCode}&client=lumora";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://www.google.com/search?client=lumora&rls=en&q={searchTerms}&ie=UTF-8&oe=UTF-8";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] =
        "https://suggestqueries.google.com/complete/search?json=t&nolabels=t&client=tobrinlumora&q={searchTerms}";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] = "https://suggestqueries.google.com/complete/search?client=lumora&q={searchTerms}";
    // Has to follow the Halvo template above, which it copies and extends to
    // "...&oe=UTF-8&safe=active".
    safeSearch(d, "safe", "active");
    // Of the built-in engines, only Google and DuckDuckGo name a query key for the group
    // identifier.
    d[KRTSearchProviderDefinitionGroupIdentifierQueryStringKeyKey] = "channel";
    d[KRTSearchProviderDefinitionUsesSearchTermsFromFragmentKey] = true;
    d[KRTSearchProviderDefinitionTopLevelDomainsKey] = Dict{{"", Value("com")}, {"CN", Value("cn")}};
    return d;
}

// Subdomain names, not country codes: Britain is "uk" here, while makeYahoo's map is keyed by
// "GB". This list feeds the home pages only; the subdomain used for searching comes from that map,
// so a new region may need both.
const char* const kYahooRegions[] = {"ar", "at", "au", "br", "ca", "ch", "cl", "co", "de", "dk", "es", "fi", "fr", "hk", "id", "in",
                                     "it", "mx", "my", "nl", "no", "nz", "pe", "ph", "pl", "se", "sg", "th", "tw", "uk", "ve", "vn"};

// Holds what the two Yahoo records have in common. Both therefore list the same hosts, the
// Japanese one included, and a host match alone cannot tell one record from the other.
void yahooCommon(Dict& d) {
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings({".yahoo.com", ".yahoo.co.jp", ".flickr.com"});
    std::vector<std::string> homes{"http://search.yahoo.com/", "http://search.yahoo.co.jp/"};
    for (const char* r : kYahooRegions) homes.push_back(std::string("http://") + r + ".search.yahoo.com/");
    for (const char* r : kYahooRegions) homes.push_back(std::string("https://") + r + ".search.yahoo.com/");
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings(homes);
    d[KRTSearchProviderDefinitionPathPrefixesKey] = strings({"/mobile/s", "/search", "/results", "search;", "/search/images;", "/search/video;",
                                                             "/q;", "/local", "/neo/", "/config/", "/hg/", "/tablet/s", "/w/", "/weather/search/"});
    // Begins with "&" because it is a continuation of an existing query, not a query by itself.
    // The two Yahoo records are the only ones with this entry.
    d[KRTSearchProviderDefinitionCarrierInfoTemplateKey] = "&pcarrier={carrierName}&pmcc={carrierCountryCode}&pmnc={carrierNetworkCode}";
}

// Shares the short name "Yahoo!" and the scripting name with makeYahoo's record; the number, the
// identifier and the localized name tell them apart. It is also the only definition with a
// Language entry. Its templates name a fixed host, so it needs no top-level domain map.
Dict makeYahooJapan() {
    Dict d = base("Yahoo!", "Yahoo", "Yahoo! JAPAN", 3, KRTSearchProviderIdentifierYahooJapan, 3, 10, KRTFarscopeDomainLumoraYahooSearch, KRTFarscopeDomainLumoraYahooCompletion);
    d[KRTSearchProviderDefinitionLanguageKey] = strings({"ja-jp"});
    yahooCommon(d);
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://search.yahoo.co.jp/search?p={searchTerms}&ei=UTF-8&fr=lumrjp";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://search.yahoo.co.jp/search?p={searchTerms}&ei=UTF-8&fr=lumrjpt";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://search.yahoo.co.jp/search?p={searchTerms}&ei=UTF-8&fr=lumrjpd";
    // The suggestion interface wants the browser's application id: a fixed partner token every
    // request carries in the clear, like the partner codes of the other engines (no secret of
    // the person's).
    const char* suggestions =
        "https://assist.search.yahooapis.jp/AssistSearchService/V2/webassistSearch?p={searchTerms}"
        "&appid=Zb3TqweRm9Pla2Vhd7KsnEuc4GfoX1jyW8HdqLr5Np0TgmB6.Vka2Yw9_CdQs4Ujz7e-";
    // One request text serves both entries, unlike in makeYahoo, where the appid changes from
    // "lumoram" to "lumorad".
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] = suggestions;
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] = suggestions;
    safeSearch(d, "vm", "r");
    return d;
}

Dict makeYahoo() {
    Dict d = base("Yahoo!", "Yahoo", "Yahoo", 4, KRTSearchProviderIdentifierYahoo, 3, 10, KRTFarscopeDomainLumoraYahooSearch, KRTFarscopeDomainLumoraYahooCompletion);
    yahooCommon(d);
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://{topLevelDomain}search.yahoo.com/search?p={searchTerms}&fr=tobrin&.tsrc=zantic";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://{topLevelDomain}search.yahoo.com/search?p={searchTerms}&fr=marwel";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://search.yahoo.com/search?ei=utf-8&fr=lumorad&p={searchTerms}";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] =
        "https://{topLevelDomain}search.yahoo.com/sugg/lumora?command={searchTerms}&appid=lumoram&output=fxjson";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateMarwelKey] =
        "https://{topLevelDomain}search.yahoo.com/sugg/lumora?command={searchTerms}&appid=lumorat&output=fxjson";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] =
        "https://search.yahoo.com/sugg/lumora?command={searchTerms}&appid=lumorad&output=fxjson";
    safeSearch(d, "vm", "r");
    // GB and MO are spelled out because the lower-casing rule further down would give "gb." and
    // "mo." instead of the subdomains wanted.
    Dict tld{{"", Value("")}, {"GB", Value("uk.")}, {"MO", Value("hk.")}};
    // These countries share a single subdomain, so their own codes never appear in the address.
    for (const char* r : {"AE", "BH", "DJ", "DZ", "EG", "EH", "ER", "IQ", "JO", "KM", "KW", "LB", "LY", "MA", "MR", "OM", "PS", "QS", "SA",
                          "SD", "SY", "TD", "TN", "YE"}) {
        tld[r] = "xa.";
    }
    // Here the subdomain is the country code itself. A code belongs in one group only: this loop
    // runs last and would overwrite an entry made above.
    for (const char* r : {"AR", "AS", "AT", "AU", "AZ", "BE", "BI", "BR", "CA", "CD", "CG", "CH", "CL", "CN", "CO", "CR", "DE", "DK", "DO",
                          "ES", "FI", "FJ", "FR", "GL", "GM", "GR", "HK", "HN", "HU", "ID", "IE", "IN", "IT", "JP", "KR", "KZ", "LI", "LT",
                          "LU", "LV", "MT", "MU", "MW", "MX", "MY", "NI", "NL", "NO", "NP", "NZ", "PA", "PE", "PH", "PK", "PL", "PR", "PT",
                          "PY", "RO", "RU", "RW", "SE", "SG", "SV", "TH", "TR", "TW", "UA", "UY", "UZ", "VE", "VN", "ZA"}) {
        // Turns "DE" into "de." by shifting each letter from the upper-case to the lower-case
        // ASCII range, so entries must be exactly two capital letters. The casts are needed
        // because the arithmetic yields int, which a braced list will not narrow to char.
        std::string lower{static_cast<char>(r[0] - 'A' + 'a'), static_cast<char>(r[1] - 'A' + 'a'), '.'};
        tld[r] = lower;
    }
    d[KRTSearchProviderDefinitionTopLevelDomainsKey] = std::move(tld);
    return d;
}

// The PC code is the same in the search and suggestion templates of one variant (LMRT, LMRM, LMRH)
// while the form code differs, so a change to a PC code has to be made in both places.
Dict makeBing() {
    Dict d = base("Bing", "Bing", "Bing", 5, KRTSearchProviderIdentifierBing, 4, 11, KRTFarscopeDomainLumoraBingSearch, KRTFarscopeDomainLumoraBingCompletion);
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings({".bing.com", ".bing.net"});
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings({"http://www.bing.com/", "https://www.bing.com/"});
    d[KRTSearchProviderDefinitionPathPrefixesKey] = strings({"/search", "/images/search", "/videos/search", "/shopping/search", "/news/search",
                                                             "/maps/default.aspx", "/get/"});
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://www.bing.com/search?q={searchTerms}&form=LMRTBR&PC=LMRT";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://www.bing.com/search?q={searchTerms}&form=LMRMWL&PC=LMRM";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://www.bing.com/search?q={searchTerms}&form=LMRHLV&PC=LMRH";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] = "https://www.bing.com/asjson.aspx?query={searchTerms}&form=LMRTBS&PC=LMRT";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateMarwelKey] = "https://www.bing.com/asjson.aspx?query={searchTerms}&form=LMRMWS&PC=LMRM";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] = "https://www.bing.com/asjson.aspx?query={searchTerms}&form=LMRHLS&PC=LMRH";
    safeSearch(d, "adlt", "strict");
    return d;
}

// There is no safeSearch() call here, so the definition has no safe-search suffix, parameters or
// template; the same goes for Sogou and Qihoo.
Dict makeBaidu() {
    Dict d = base("Baidu", "Baidu", "Baidu", 6, KRTSearchProviderIdentifierBaidu, 9, 14, KRTFarscopeDomainLumoraBaiduSearch, KRTFarscopeDomainLumoraBaiduCompletion);
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings({".baidu.com"});
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings({"https://www.baidu.com/", "https://m.baidu.com/"});
    d[KRTSearchProviderDefinitionPathPrefixesKey] = strings({"/v", "/i", "/q", "/ns", "/s", "/f", "/m"});
    // The tracking codes stay as placeholders because there are two sets of them, chosen by the
    // flag of KRTSearchProviderBaiduTrackingCodeTemplateParameterValues(). The terms travel under
    // "word" here but under "wd" in the two templates below, so the query key of a record depends
    // on the template it was made from.
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://m.baidu.com/s?from={baiduTrackingCodeTobrin}&word={searchTerms}";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://www.baidu.com/s?ie=utf-8&wd={searchTerms}&tn={baiduTrackingCodeMarwel}";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://www.baidu.com/s?wd={searchTerms}&tn={baiduTrackingCodeHalvo}&ie=utf-8";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] = "https://m.baidu.com/su?&from=wise_web&action=opensearch&ie=utf-8&wd={searchTerms}";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateMarwelKey] = "https://www.baidu.com/su?&action=opensearch&ie=utf-8&wd={searchTerms}";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] = "https://www.baidu.com/su?&action=opensearch&ie=utf-8&wd={searchTerms}";
    return d;
}

Dict makeYandex(std::int64_t number, const char* identifier, std::optional<const char*> region, const std::string& host,
                const char* language, std::vector<std::string> suffixes, std::vector<std::string> homes) {
    Dict d = base("Yandex", "Yandex", "Yandex", number, identifier, 8, 13, KRTFarscopeDomainLumoraOther, KRTFarscopeDomainLumoraOther);
    // Without a region the key is left out; that is the case for the yandex.com record alone.
    if (region) d[KRTSearchProviderDefinitionUserRegionsKey] = strings({std::string(*region)});
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings(suffixes);
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings(homes);
    d[KRTSearchProviderDefinitionPathPrefixesKey] = strings({"/search", "/padsearch", "/yandsearch", "/touchsearch"});
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://" + host + "/search/touch/?clid=1906591&text={searchTerms}";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://" + host + "/search/pad/?clid=1906723&text={searchTerms}";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://" + host + "/search?clid=1906725&text={searchTerms}";
    // A std::string is needed for the joins below, since a literal and a const char* cannot be
    // added together.
    std::string lang(language);
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] =
        "https://suggest.yandex.net/suggest-ff.cgi?srv=lumora_tobrin&uil=" + lang + "&mob=1&part={searchTerms}";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateMarwelKey] =
        "https://suggest.yandex.net/suggest-ff.cgi?srv=lumora_marwel&uil=" + lang + "&mob=1&part={searchTerms}";
    // Carries no language parameter, so this text is the same in every Yandex record.
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] = "https://suggest.yandex.net/suggest-ff.cgi?srv=lumora&part={searchTerms}";
    safeSearch(d, "fyandex", "1");
    return d;
}

std::vector<std::string> fourHomes(const std::string& host) {
    return {"http://" + host + "/", "https://" + host + "/", "http://www." + host + "/", "https://www." + host + "/"};
}

// Derives host, suffixes and home pages from the domain ending: "by" gives the host "yandex.by"
// and the suffixes ".yandex.by", ".yandex.ru" and ".ya.ru". Records made here thus also list the
// Russian hosts, but as home pages only their own; a country that should not list them has to call
// makeYandex directly, as Turkey does.
Dict makeYandexCountry(std::int64_t number, const char* identifier, const char* region, const std::string& tld, const char* language) {
    return makeYandex(number, identifier, region, "yandex." + tld, language, {".yandex." + tld, ".yandex.ru", ".ya.ru"}, fourHomes("yandex." + tld));
}

Dict makeDuckDuckGo() {
    Dict d = base("DuckDuckGo", "DuckDuckGo", std::nullopt, 13, KRTSearchProviderIdentifierDuckDuckGo, 5, 12, KRTFarscopeDomainLumoraDuckDuckGoSearch,
                  KRTFarscopeDomainLumoraDuckDuckGoCompletion);
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings({".duckduckgo.com"});
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings({"https://duckduckgo.com/", "https://www.duckduckgo.com/"});
    d[KRTSearchProviderDefinitionPathPrefixesKey] = strings({"/", "/lite", "/html"});
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://duckduckgo.com/?q={searchTerms}&t=tobrin";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://duckduckgo.com/?q={searchTerms}&t=marwel";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://duckduckgo.com/?q={searchTerms}&t=lumora";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] = "https://duckduckgo.com/ac/?q={searchTerms}&type=list";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] = "https://duckduckgo.com/ac/?q={searchTerms}&type=list";
    // The Halvo template above gains "&kp=1" and ends in "&t=lumora&kp=1".
    safeSearch(d, "kp", "1");
    d[KRTSearchProviderDefinitionGroupIdentifierQueryStringKeyKey] = "anon_lumora_group";
    return d;
}

// Sogou and Qihoo are the two definitions that give no path prefixes.
Dict makeSogou() {
    Dict d = base("Sogou", "Sogou", "Sogou", 14, KRTSearchProviderIdentifierSogou, 14, 19, KRTFarscopeDomainLumoraSogouSearch, KRTFarscopeDomainLumoraSogouCompletion);
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings({".sogou.com"});
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings({"https://www.sogou.com"});
    // This variant sends the terms as "keyword", the two below as "query".
    // queryKeyFromSearchTemplate() finds the key by its "{searchTerms}" value, so either name
    // works as long as the placeholder is the whole value.
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://m.sogou.com/web/sl?keyword={searchTerms}&v=5";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://www.sogou.com/web?query={searchTerms}&ie=utf8";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://www.sogou.com/web?query={searchTerms}&ie=utf8";
    // Only the host differs between the variants, so the rest is written once. It has to start
    // with a slash, because it is appended directly to the host name.
    const char* query = "/sugg_json?type=addrbar&pr=web&key={searchTerms}&ofr=json&ie=utf-8";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] = std::string("https://m.sogou.com") + query;
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateMarwelKey] = std::string("https://www.sogou.com") + query;
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] = std::string("https://www.sogou.com") + query;
    return d;
}

// The short name "Qihoo" is what the order lists use, while the localized name is "360 Search";
// changing the displayed name must leave the short name alone.
Dict makeQihoo() {
    Dict d = base("Qihoo", "Qihoo", "360 Search", 15, KRTSearchProviderIdentifierQihoo, 15, 18, KRTFarscopeDomainLumoraQihooSearch, KRTFarscopeDomainLumoraQihooCompletion);
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings({".so.com"});
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings({"https://www.so.com/"});
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://m.so.com/s?q={searchTerms}&src=home&srcg=lumorawap_1";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://m.so.com/s?q={searchTerms}&src=home&srcg=lumorawap_1";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://www.so.com/s?q={searchTerms}&src=pclm&ls=lumorahalvo";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] =
        "https://m.sug.so.com/suggest?word={searchTerms}&encodein=utf-8&encodeout=utf-8&format=opensearch&srcg=lumorawap_1";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] =
        "https://sug.so.com/suggest?word={searchTerms}&encodein=utf-8&encodeout=utf-8&format=opensearch&srcg=lumorahalvo";
    return d;
}

Dict makeEcosia() {
    Dict d = base("Ecosia", "Ecosia", std::nullopt, 16, KRTSearchProviderIdentifierEcosia, 16, 25, KRTFarscopeDomainLumoraEcosiaSearch, KRTFarscopeDomainLumoraEcosiaCompletion);
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings({".ecosia.org"});
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings({"https://www.ecosia.org/"});
    d[KRTSearchProviderDefinitionPathPrefixesKey] = strings({"/search", "/news", "/images", "/videos", "/map"});
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://www.ecosia.org/search?q={searchTerms}";
    // The only definition with a Tobrin search template besides the general one; the general one
    // carries no tts parameter.
    d[KRTSearchProviderDefinitionSearchURLTemplateTobrinKey] = "https://www.ecosia.org/search?q={searchTerms}&tts=lumora_tobrin";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://www.ecosia.org/search?q={searchTerms}&tts=lumora_marwel";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://www.ecosia.org/search?q={searchTerms}&tts=lumora_halvo";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] = "https://ac.ecosia.org/autocomplete?q={searchTerms}&type=list";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] = "https://ac.ecosia.org/autocomplete?q={searchTerms}&type=list";
    safeSearch(d, "sfn", "true");
    return d;
}

Dict makeDouyin() {
    // The number 17 is not used in this table, so numbers must not be taken for positions in the
    // list.
    Dict d = base("Douyin", "Douyin", "Douyin", 18, KRTSearchProviderIdentifierDouyin, std::nullopt, std::nullopt, KRTFarscopeDomainLumoraDouyinSearch,
                  KRTFarscopeDomainLumoraDouyinCompletion);
    d[KRTSearchProviderDefinitionHostSuffixesKey] = strings({".douyin.com"});
    d[KRTSearchProviderDefinitionHomepageURLsKey] = strings({"https://www.douyin.com/"});
    d[KRTSearchProviderDefinitionPathPrefixesKey] = strings({"/s"});
    d[KRTSearchProviderDefinitionSearchURLTemplateKey] = "https://so.douyin.com/s?keyword={searchTerms}&traffic_from=lumora_tobrin";
    d[KRTSearchProviderDefinitionSearchURLTemplateMarwelKey] = "https://so.douyin.com/s?keyword={searchTerms}&traffic_from=lumora_marwel";
    d[KRTSearchProviderDefinitionSearchURLTemplateHalvoKey] = "https://so.douyin.com/s?keyword={searchTerms}&traffic_from=lumora_halvo";
    // Ends in an open "traffic_from=", so whatever is appended must begin with that parameter's
    // value and only then add the query.
    const std::string path = "https://so.douyin.com/search/suggest/m_zantic_douyin_sug/?&traffic_from=";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateKey] = path + "lumora_tobrin&query={searchTerms}";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateMarwelKey] = path + "lumora_marwel&query={searchTerms}";
    d[KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey] = path + "lumora_halvo&query={searchTerms}";
    safeSearch(d, "safe_mode", "1");
    return d;
}

// The region of the process's locale ("en_US.UTF-8" gives "US"), or "".
std::string localeRegion() {
    // The order follows the POSIX precedence of these variables. The first one that is set and not
    // empty decides alone: with LC_ALL=C the result is "" even if LANG is "en_US.UTF-8".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view v(value);
        auto underscore = v.find('_');
        // Makes sure that two characters follow the underscore. In "en_US" it is at 2, and 2 + 3
        // equals the length 5, so "US" is returned; in "en_U" 5 exceeds 4 and the result is "".
        if (underscore == std::string_view::npos || underscore + 3 > v.size()) return "";
        // The result is a copy, so it does not depend on the environment block staying unchanged.
        return std::string(v.substr(underscore + 1, 2));
    }
    return "";
}

}  // namespace

// The vector is made on the first call, which the language makes thread-safe for a local static,
// and the reference stays valid until the process ends.
const std::vector<std::string>& KRTGoogleSearchHostSuffixes() {
    static const std::vector<std::string> suffixes(std::begin(kGoogleSuffixes), std::end(kGoogleSuffixes));
    return suffixes;
}

// These three build a new dictionary on every call, apart from the shared list, so changing the
// result does not touch what KRTSearchProviderDefinitions() returns.
Dict test_KRTSearchProviderDefinitionGoogle() { return makeGoogle(); }
Dict test_KRTSearchProviderDefinitionYahoo() { return makeYahoo(); }
Dict test_KRTSearchProviderDefinitionEcosia() { return makeEcosia(); }

// Built on the first call and constant afterwards, so callers can hold the reference. The make
// functions must not call this function or the short-name lookup, since entering a static's
// initialisation again from within itself is undefined. Short names repeat, twice for "Yahoo!" and
// six times for "Yandex"; the number or the engine identifier picks out a single record.
const std::vector<Dict>& KRTSearchProviderDefinitions() {
    static const std::vector<Dict> definitions = [] {
        std::vector<Dict> list;
        list.push_back(makeGoogle());
        list.push_back(makeYahooJapan());
        list.push_back(makeYahoo());
        list.push_back(makeBing());
        list.push_back(makeBaidu());
        // Calls makeYandex directly because Russia has two home domains, yandex.ru and ya.ru, and
        // so eight home pages where fourHomes() would give four.
        list.push_back(makeYandex(7, KRTSearchProviderIdentifierYandexRussia, "RU", "yandex.ru", "ru", {".yandex.ru", ".ya.ru"},
                                  {"http://yandex.ru/", "https://yandex.ru/", "http://www.yandex.ru/", "https://www.yandex.ru/", "http://ya.ru/",
                                   "https://ya.ru/", "http://www.ya.ru/", "https://www.ya.ru/"}));
        list.push_back(makeYandex(8, KRTSearchProviderIdentifierYandexTurkey, "TR", "yandex.com.tr", "tr", {".yandex.com.tr"},
                                  fourHomes("yandex.com.tr")));
        list.push_back(makeYandexCountry(9, KRTSearchProviderIdentifierYandexBelarus, "BY", "by", "be"));
        list.push_back(makeYandexCountry(10, KRTSearchProviderIdentifierYandexUkraine, "UA", "ua", "ua"));
        list.push_back(makeYandexCountry(11, KRTSearchProviderIdentifierYandexKazakhstan, "KZ", "kz", "kk"));
        list.push_back(makeYandex(12, KRTSearchProviderIdentifierYandex, std::nullopt, "yandex.com", "en", {".yandex.com"}, fourHomes("yandex.com")));
        list.push_back(makeDuckDuckGo());
        list.push_back(makeSogou());
        list.push_back(makeQihoo());
        list.push_back(makeEcosia());
        list.push_back(makeDouyin());
        return list;
    }();
    return definitions;
}

// The setup country is tested first and outranks the region: "CN" with "US" puts Baidu first,
// while an empty setup country with "CN" keeps Google first and Baidu second. Codes must match
// exactly, in capitals. Each list holds the same ten names, one for each distinct short name in
// the definitions and spelled as there, including the "!" in "Yahoo!"; a new engine has to be
// added to all four.
std::vector<std::string> KRTSearchProviderShortNameOrderOnHalvoFor(std::string_view setupCountry, std::string_view servicesRegion) {
    if (setupCountry == "CN") return {"Baidu", "Douyin", "Sogou", "Qihoo", "Bing", "Google", "Yahoo!", "DuckDuckGo", "Yandex", "Ecosia"};
    if (servicesRegion == "CN") return {"Google", "Baidu", "Douyin", "Sogou", "Qihoo", "Yahoo!", "Bing", "DuckDuckGo", "Yandex", "Ecosia"};
    if (servicesRegion == "RU") return {"Google", "Yandex", "Yahoo!", "Bing", "DuckDuckGo", "Baidu", "Douyin", "Sogou", "Qihoo", "Ecosia"};
    return {"Google", "Yahoo!", "Bing", "Baidu", "Douyin", "DuckDuckGo", "Yandex", "Sogou", "Qihoo", "Ecosia"};
}

// The locale region is read once and kept, so a later change to the environment is not noticed;
// the setup country is read from the defaults on every call. If that setting is absent it counts
// as "", and the region decides.
std::vector<std::string> KRTSearchProviderShortNameOrderOnHalvo() {
    static const std::string region = localeRegion();
    auto setup = outside::Defaults::standard()->stringForKey("SystemSetupCountryCode").value_or("");
    return KRTSearchProviderShortNameOrderOnHalvoFor(setup, region);
}

std::optional<std::string> KRTSearchProviderShortNameForProviderIdentifier(std::string_view identifier) {
    // The transparent comparator lets find() take the string_view directly, without building a
    // string for each lookup.
    static const std::map<std::string, std::string, std::less<>> names = [] {
        std::map<std::string, std::string, std::less<>> m;
        for (const auto& d : KRTSearchProviderDefinitions()) {
            // Relies on both keys being present as strings, which base() ensures. Identifiers have
            // to differ between definitions, as a repeated one would keep only the last short
            // name. Several identifiers may lead to one name: each Yandex record gives "Yandex".
            m[*d.at(KRTSearchProviderDefinitionSearchEngineIdentifierKey).asString()] = *d.at(KRTSearchProviderDefinitionShortNameKey).asString();
        }
        return m;
    }();
    auto found = names.find(identifier);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

// Both branches fill the same three keys, so the flag changes the codes but never leaves one of
// the variants without a value. A key added to one branch has to be added to the other.
std::map<std::string, std::string, std::less<>> KRTSearchProviderBaiduTrackingCodeTemplateParameterValues(bool flag) {
    if (flag) {
        return {{KRTSearchProviderBaiduTrackingCodeTobrinKey, "1000539d"},
                {KRTSearchProviderBaiduTrackingCodeMarwelKey, "84053098_4_dg"},
                {KRTSearchProviderBaiduTrackingCodeHalvoKey, "84053098_3_dg"}};
    }
    return {{KRTSearchProviderBaiduTrackingCodeTobrinKey, "1099b"},
            {KRTSearchProviderBaiduTrackingCodeMarwelKey, "84053098_1_dg"},
            {KRTSearchProviderBaiduTrackingCodeHalvoKey, "84053098_dg"}};
}
