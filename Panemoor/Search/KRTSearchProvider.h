// The record of one search engine, made from a definition dictionary (the built-in ones come
// from KRTSearchProviderDefinitions()) and the context the browser supplies. A record builds
// search URLs from typed text, recognises its engine's result pages, pulls the typed query back
// out of them, forces safe search, stamps the partner and experiment parameters and tells
// whether a URL is the engine's home page. It can be archived with a keyed archiver.
//
// Immutable after creation, apart from the suggestion template, which is rebuilt when the search
// experiment's group changes; records are shared between threads freely.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Velloway/Search/KRTOpenSearchURLTemplate.h"
#include "Outside/Velloway/Search/KRTSearchProviderContext.h"

// The definition keys.
inline constexpr const char* KRTSearchProviderDefinitionScriptingNameKey = "ScriptingName";
inline constexpr const char* KRTSearchProviderDefinitionShortNameKey = "ShortName";
inline constexpr const char* KRTSearchProviderDefinitionLocalizedNameKey = "LocalizedName";
inline constexpr const char* KRTSearchProviderDefinitionSearchEngineIDKey = "SearchEngineID";
inline constexpr const char* KRTSearchProviderDefinitionSearchEngineIdentifierKey = "SearchEngineIdentifier";
inline constexpr const char* KRTSearchProviderDefinitionFarscopeSearchIdentifierKey = "FarscopeSearchIdentifier";
inline constexpr const char* KRTSearchProviderDefinitionFarscopeSearchSuggestionIdentifierKey = "FarscopeSearchSuggestionIdentifier";
inline constexpr const char* KRTSearchProviderDefinitionFarscopeSearchEndpointTypeKey = "FarscopeSearchEndpointType";
inline constexpr const char* KRTSearchProviderDefinitionFarscopeSearchResultTypeKey = "FarscopeSearchResultType";
inline constexpr const char* KRTSearchProviderDefinitionLanguageKey = "Language";
inline constexpr const char* KRTSearchProviderDefinitionUserRegionsKey = "UserRegions";
inline constexpr const char* KRTSearchProviderDefinitionHostSuffixesKey = "HostSuffixes";
inline constexpr const char* KRTSearchProviderDefinitionPathPrefixesKey = "PathPrefixes";
inline constexpr const char* KRTSearchProviderDefinitionHomepageURLsKey = "HomepageURLs";
inline constexpr const char* KRTSearchProviderDefinitionTopLevelDomainsKey = "TopLevelDomains";
inline constexpr const char* KRTSearchProviderDefinitionUsesSearchTermsFromFragmentKey = "UsesSearchTermsFromFragment";
inline constexpr const char* KRTSearchProviderDefinitionGroupIdentifierQueryStringKeyKey = "GroupIdentifierQueryStringKey";
inline constexpr const char* KRTSearchProviderDefinitionCarrierInfoTemplateKey = "CarrierInfoTemplate";
inline constexpr const char* KRTSearchProviderDefinitionSearchURLTemplateKey = "SearchURLTemplate";
inline constexpr const char* KRTSearchProviderDefinitionSearchURLTemplateTobrinKey = "SearchURLTemplateTobrin";
inline constexpr const char* KRTSearchProviderDefinitionSearchURLTemplateMarwelKey = "SearchURLTemplateMarwel";
inline constexpr const char* KRTSearchProviderDefinitionSearchURLTemplateHalvoKey = "SearchURLTemplateHalvo";
inline constexpr const char* KRTSearchProviderDefinitionSearchURLTemplateChinaKey = "SearchURLTemplateChina";
inline constexpr const char* KRTSearchProviderDefinitionSuggestionsURLTemplateKey = "SuggestionsURLTemplate";
inline constexpr const char* KRTSearchProviderDefinitionSuggestionsURLTemplateMarwelKey = "SuggestionsURLTemplateMarwel";
inline constexpr const char* KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey = "SuggestionsURLTemplateHalvo";
inline constexpr const char* KRTSearchProviderDefinitionSafeSearchURLQueryParametersKey = "SafeSearchURLQueryParameters";
inline constexpr const char* KRTSearchProviderDefinitionSafeSearchSuffixKey = "SafeSearchSuffix";
inline constexpr const char* KRTSearchProviderDefinitionSafeSearchURLTemplateHalvoKey = "SafeSearchURLTemplateHalvo";
inline constexpr const char* KRTSearchProviderDefaultTopLevelDomainKey = "";
inline constexpr const char* KRTSearchProviderLocallySelectedBuiltInProviderShortNameKey = "LocallySelectedBuiltInProviderShortName";
inline constexpr const char* KRTSearchProviderPrivateLocallySelectedBuiltInProviderShortNameKey = "PrivateLocallySelectedBuiltInProviderShortName";
// The browser's defaults key of the per-engine suggestion parameters internal builds may add.
inline constexpr const char* KRTSearchProviderToSuggestionTemplateQueryParameters = "SearchProviderToSuggestionTemplateQueryParameters";

class KRTSearchProvider : public outside::SecureCoding, public std::enable_shared_from_this<KRTSearchProvider> {
public:
    using Definition = outside::Value::Dictionary;
    using Pointer = std::shared_ptr<const KRTSearchProvider>;

    // Nothing on an empty scripting or short name, a missing or zero engine number, an empty
    // engine identifier, or a search template that does not parse. `defaults` is where the
    // browser's settings live (the internal suggestion parameters); null reads the standard ones.
    static Pointer initWithDictionary(const Definition& definition, const std::shared_ptr<KRTSearchProviderContext>& context,
                                      std::shared_ptr<outside::Defaults> defaults = nullptr);

    static std::vector<Pointer> userVisibleProvidersInAllProviders(const std::vector<Pointer>& providers,
                                                                   const KRTSearchProviderContext& context);
    static std::vector<Pointer> sortedSearchProvidersInArray(const std::vector<Pointer>& providers,
                                                             const std::vector<std::string>& shortNameOrder);
    static Pointer defaultProviderInUserVisibleProviders(const std::vector<Pointer>& providers, const outside::Defaults& settings,
                                                         bool forPrivateBrowsing);
    static bool supportsSecureCoding() { return true; }

    bool shouldDisplaySearchProviderInContext(const KRTSearchProviderContext& context) const;
    bool urlIsValidSearch(const outside::URL& url) const;
    std::optional<std::string> userVisibleQueryFromSearchURL(const outside::URL& url, bool allowQueryThatLooksLikeURL = false) const;
    std::optional<outside::URL> searchURLForUserTypedString(std::string_view typed, const KRTPunchoutDetails* punchoutDetails = nullptr) const;
    virtual bool searchShouldUseSafeSearchTemplate() const { return false; }
    outside::URL safeSearchURLForSearchURL(const outside::URL& url) const;
    outside::URL urlAttributingToLumoraIfValidSearchURL(const outside::URL& url) const;
    outside::URL urlByIncorporatingGroupIdentifier(std::uint64_t groupIdentifier, const std::optional<std::string>& stringToAppend,
                                                   const outside::URL& url) const;
    outside::URL urlByIncorporatingGroupIdentifier(std::uint64_t groupIdentifier, const outside::URL& url) const {
        return urlByIncorporatingGroupIdentifier(groupIdentifier, std::nullopt, url);
    }
    bool urlIsHomepage(std::string_view urlString, bool shouldUseCanonicalRepresentation = false) const;

    // Keyed coding: the URL-building and recognition fields only (templates as their text).
    // Registers the class with the keyed archive; done once, from any thread.
    static void registerForCoding();
    std::string_view archiveClassName() const override { return "KRTSearchProvider"; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static std::shared_ptr<KRTSearchProvider> initWithCoder(outside::KeyedUnarchiver& coder);

    // "<KRTSearchProvider: 0x...; name = "..."; scriptingName = "...">"
    std::string description() const;

    std::int64_t searchID() const { return searchID_; }
    const std::string& searchEngineIdentifier() const { return searchEngineIdentifier_; }
    const std::string& shortName() const { return shortName_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& scriptName() const { return scriptName_; }
    const std::string& queryKey() const { return queryKey_; }
    bool usesSearchTermsFromFragment() const { return usesSearchTermsFromFragment_; }
    bool usesSecureSearchURL() const { return usesSecureSearchURL_; }
    std::int32_t farscopeSearchResultType() const { return farscopeSearchResultType_; }
    std::uint64_t farscopeSearchEndpointType() const { return farscopeSearchEndpointType_; }
    const std::string& farscopeSearchIdentifier() const { return farscopeSearchIdentifier_; }
    const std::string& farscopeSearchSuggestionIdentifier() const { return farscopeSearchSuggestionIdentifier_; }
    const std::shared_ptr<const KRTOpenSearchURLTemplate>& searchURLTemplate() const { return searchURLTemplate_; }
    const std::shared_ptr<const KRTOpenSearchURLTemplate>& safeSearchURLTemplate() const { return safeSearchURLTemplate_; }
    // Rebuilt on every experiment-group change; a reader on another thread sees the old or the new one.
    std::shared_ptr<const KRTOpenSearchURLTemplate> suggestionsURLTemplate() const { return std::atomic_load(&suggestionsURLTemplate_); }
    std::optional<std::string> templateStringWithGroupIdentifier() const;
    const std::string& defaultSuggestionURLTemplateString() const { return defaultSuggestionURLTemplateString_; }
    const std::map<std::string, std::string, std::less<>>& safeSearchURLQueryParameters() const { return safeSearchURLQueryParameters_; }
    const std::map<std::string, std::string, std::less<>>& templateStringParameterValues() const { return templateStringParameterValues_; }
    const std::vector<std::string>& hostSuffixes() const { return hostSuffixes_; }
    const std::vector<std::string>& pathPrefixes() const { return pathPrefixes_; }
    const std::set<std::string>& homepageURLs() const { return homepageURLs_; }
    const std::vector<std::string>& languages() const { return languages_; }
    const std::vector<std::string>& userRegions() const { return userRegions_; }
    const std::map<std::string, std::string, std::less<>>& topLevelDomains() const { return topLevelDomains_; }
    const std::optional<std::string>& groupIdentifierQueryStringKey() const { return groupIdentifierQueryStringKey_; }
    const std::optional<std::string>& carrierInfo() const { return carrierInfo_; }

    ~KRTSearchProvider() override = default;

private:
    // Records come only from the factories above, which give every record its search template.
    KRTSearchProvider() = default;
    std::int64_t deviceType() const;
    void rebuildSuggestionTemplate();
    void buildSuggestionTemplateFromDefinition();
    void setSuggestionTemplate(std::shared_ptr<const KRTOpenSearchURLTemplate> made, std::optional<std::string> withGroup);
    void finishRecognitionFields();

    std::optional<KRTURLSuffixChecker> suffixChecker_;
    std::string queryKey_;  // empty when the template carries the terms outside its query
    bool hasQueryKey_ = false;
    std::string defaultSuggestionURLTemplateString_;
    std::shared_ptr<const std::optional<std::string>> templateStringWithGroupIdentifier_ =
        std::make_shared<const std::optional<std::string>>();  // swapped atomically
    std::optional<std::string> templateStringGroupIdentifierParameterName_;
    std::map<std::string, std::string, std::less<>> templateStringParameterValues_;
    std::weak_ptr<KRTSearchProviderContext> searchProviderContext_;
    std::shared_ptr<outside::Defaults> defaults_;
    bool usesSearchTermsFromFragment_ = false;
    bool usesSecureSearchURL_ = false;
    std::int32_t farscopeSearchResultType_ = 0;
    std::int64_t searchID_ = 0;
    std::string searchEngineIdentifier_;
    std::string shortName_;
    std::string displayName_;
    std::shared_ptr<const KRTOpenSearchURLTemplate> searchURLTemplate_;
    std::shared_ptr<const KRTOpenSearchURLTemplate> safeSearchURLTemplate_;
    std::shared_ptr<const KRTOpenSearchURLTemplate> suggestionsURLTemplate_;  // swapped atomically
    std::map<std::string, std::string, std::less<>> safeSearchURLQueryParameters_;
    std::vector<std::string> hostSuffixes_;
    std::vector<std::string> pathPrefixes_;
    std::optional<std::string> carrierInfo_;
    std::set<std::string> homepageURLs_;
    std::vector<std::string> languages_;
    std::vector<std::string> userRegions_;
    std::map<std::string, std::string, std::less<>> topLevelDomains_;
    std::string scriptName_;
    std::optional<std::string> groupIdentifierQueryStringKey_;
    std::string farscopeSearchIdentifier_;
    std::string farscopeSearchSuggestionIdentifier_;
    std::uint64_t farscopeSearchEndpointType_ = 0;
    outside::Subscription trialGroupObservation_;
};

// The key whose value in the template's query is "{searchTerms}"; nothing when there is none.
std::optional<std::string> queryKeyFromSearchTemplate(std::string_view templateString);
// The text after the first "=" of the first "&"-separated item whose name is exactly `key`.
std::optional<std::string> valueForKeyInQuery(std::string_view query, std::string_view key);
