/*
 * Builds an engine's record from a definition dictionary or an archive, then uses it to recognise
 * the engine's result pages, read the search terms out of their URLs and make or adjust search
 * URLs. Both ways of building end in finishRecognitionFields, which derives what urlIsValidSearch
 * and userVisibleQueryFromSearchURL depend on. The suggestion template can change later: a trial
 * group notification rebuilds it, and it is swapped atomically. The static functions filter, order
 * and choose among finished records.
 */
#include "Panemoor/Search/KRTSearchProvider.h"

#include <algorithm>
#include <cstdio>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/URLComponents.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Velloway/Search/KRTTrialManager.h"

using outside::log::Pub;
using outside::Value;

namespace {

const outside::log::Handle& availabilityLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "SearchFeatureAvailability");
    return handle;
}

// A missing key and a value of another type look the same to the caller. An empty string counts as
// present, so an empty device template is not replaced by the general one.
std::optional<std::string> stringFor(const Value::Dictionary& d, std::string_view key) {
    auto found = d.find(key);
    if (found == d.end() || !found->second.isString()) return std::nullopt;
    return *found->second.asString();
}

// The result can be empty in spite of the name; callers that need text test it with empty().
std::string nonEmptyStringFor(const Value::Dictionary& d, std::string_view key) { return stringFor(d, key).value_or(""); }

// Zero stands for missing, not a number and not convertible alike, which is why initWithDictionary
// refuses a search ID of 0.
std::int64_t integerFor(const Value::Dictionary& d, std::string_view key) {
    auto found = d.find(key);
    if (found == d.end() || !found->second.isNumber()) return 0;
    return found->second.asInt64().value_or(0);
}

// Elements that are not strings are skipped and the rest keep their order. A missing list comes
// back empty, which for languages, regions and path prefixes means no restriction.
std::vector<std::string> stringsFor(const Value::Dictionary& d, std::string_view key) {
    std::vector<std::string> out;
    auto found = d.find(key);
    if (found == d.end() || !found->second.isArray()) return out;
    for (const auto& v : *found->second.asArray()) {
        if (const auto* s = v.asString()) out.push_back(*s);
    }
    return out;
}

std::map<std::string, std::string, std::less<>> stringMapFor(const Value::Dictionary& d, std::string_view key) {
    std::map<std::string, std::string, std::less<>> out;
    auto found = d.find(key);
    if (found == d.end() || !found->second.isDictionary()) return out;
    for (const auto& [k, v] : *found->second.asDictionary()) {
        if (const auto* s = v.asString()) out.emplace(k, *s);
    }
    return out;
}

bool isHTTPFamily(const outside::URL& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// "+" as a space, then percent-decoding (escapes that do not decode are kept as written).
std::string decodeQueryParameter(std::string_view value) {
    std::string spaced(value);
    // This has to come before the decoding, or an encoded plus would turn into a space:
    // "c%2B%2B+tips" becomes "c%2B%2B tips" and then "c++ tips".
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return outside::percentDecode(spaced).value_or(spaced);
}

bool isBlank(std::string_view s) {
    // Empty text is blank too, since all_of is true for an empty range. Only ASCII white space
    // counts, not a no-break space.
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// Full stops of other scripts that a URL parser would read as a dot.
bool containsDotOrLookalike(std::string_view s) {
    return s.find('.') != std::string_view::npos || s.find("\xE3\x80\x82") != std::string_view::npos  // U+3002
           || s.find("\xEF\xBC\x8E") != std::string_view::npos                                          // U+FF0E
           || s.find("\xEF\xBD\xA1") != std::string_view::npos;                                         // U+FF61
}

std::string replacingSpaceLookalikes(std::string s) {
    // These are UTF-8 sequences of two or three bytes, each replaced by one ASCII space, the only
    // space mightBeginWithURLScheme knows. The search goes on at the byte after the new space, so
    // neighbouring lookalikes are all replaced.
    for (const char* lookalike : {"\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\x80", "\xE2\x80\x83"}) {
        std::string_view l(lookalike);
        for (auto at = s.find(l); at != std::string::npos; at = s.find(l, at + 1)) s.replace(at, l.size(), " ");
    }
    return s;
}

// A scheme name followed by ":" and something that is not white space ("mailto:a", "http:").
bool mightBeginWithURLScheme(std::string_view s) {
    auto start = s.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    s.remove_prefix(start);
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    std::size_t i = 1;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
    // The loop stops at the first character a scheme cannot hold, so in "what is http:" it stops
    // at the space and the answer is no.
    if (i >= s.size() || s[i] != ':') return false;
    // "site:news" counts as a scheme, while "define: word" does not because a space follows the
    // colon. A colon at the very end counts.
    return i + 1 == s.size() || s[i + 1] != ' ';
}

// Gives at least one part, and keeps empty ones: "a=1&&b" gives "a=1", "" and "b". The parts are
// views into `s`, which must outlive them.
std::vector<std::string_view> splitAt(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

// Makes sure the URL's query holds `key`=`value` once (both given percent-encoded): item names
// are lower-cased before the comparison, the key is not.
outside::URL ensuringQueryItem(const outside::URL& url, std::string_view key, std::string_view value) {
    // Works on the encoded text rather than on decoded items, so the items that are not touched
    // keep their exact spelling.
    std::vector<std::string> items;
    // An empty query is left out because splitAt would give one empty item, and the new query
    // would then begin with "&".
    if (url.percentEncodedQuery() && !url.percentEncodedQuery()->empty()) {
        for (auto part : splitAt(*url.percentEncodedQuery(), '&')) items.emplace_back(part);
    }
    std::size_t matches = 0;
    bool onlyMatchIsExact = false;
    std::optional<std::size_t> firstMatch;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto eq = items[i].find('=');
        std::string name = outside::asciiLowercase(items[i].substr(0, eq));
        if (name != key) continue;
        ++matches;
        if (!firstMatch) firstMatch = i;
        std::string itemValue = eq == std::string::npos ? std::string() : outside::asciiLowercase(items[i].substr(eq + 1));
        // Each match overwrites this, so it means something only when the count is 1.
        onlyMatchIsExact = itemValue == value;
    }
    // Nothing to do, and the URL goes back untouched. The item's value was lower-cased, so
    // "client=Lumora" passes for "lumora" and keeps its capital.
    if (matches == 1 && onlyMatchIsExact) return url;
    std::string added = std::string(key) + "=" + std::string(value);
    std::vector<std::string> rebuilt;
    // The new item takes the place of the first match and the other matches are dropped. For
    // client=lumora, "q=a&client=x&b=1&client=y" becomes "q=a&client=lumora&b=1"; with no match at
    // all it goes to the end.
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto eq = items[i].find('=');
        bool isMatch = outside::asciiLowercase(items[i].substr(0, eq)) == key;
        if (firstMatch && i == *firstMatch) rebuilt.push_back(added);
        if (!isMatch) rebuilt.push_back(items[i]);
    }
    if (!firstMatch) rebuilt.push_back(added);
    std::string query;
    for (std::size_t i = 0; i < rebuilt.size(); ++i) query += (i ? "&" : "") + rebuilt[i];
    return url.withQuery(query).withFragment(url.percentEncodedFragment());
}

}  // namespace

// Finds the name of the query item whose whole value is the search terms placeholder, plain or
// percent-encoded. "?hl=en&q={searchTerms}" gives "q", while "q=site:{searchTerms}" gives nothing
// because the value holds more than the placeholder.
std::optional<std::string> queryKeyFromSearchTemplate(std::string_view templateString) {
    static constexpr std::string_view escaped = "%7BsearchTerms%7D";
    auto begin = templateString.find('?');
    if (begin == std::string_view::npos) return std::nullopt;
    auto query = templateString.substr(begin + 1);
    // The fragment is cut off first, or it would stick to the last item's value and hide the
    // placeholder.
    query = query.substr(0, query.find('#'));
    for (auto item : splitAt(query, '&')) {
        auto eq = item.find('=');
        if (eq == std::string_view::npos || eq + 1 == item.size()) continue;
        auto value = item.substr(eq + 1);
        if (value == escaped || value == "{searchTerms}") return std::string(item.substr(0, eq));
    }
    return std::nullopt;
}

// The first item with exactly this name wins, and its value is returned still encoded. "q=" gives
// an empty string, not null; an item without "=" is passed over.
std::optional<std::string> valueForKeyInQuery(std::string_view query, std::string_view key) {
    for (auto item : splitAt(query, '&')) {
        auto eq = item.find('=');
        if (eq == std::string_view::npos) continue;
        if (item.substr(0, eq) == key) return std::string(item.substr(eq + 1));
    }
    return std::nullopt;
}

// Returns null when the definition lacks a scripting name, a short name, a nonzero search ID, an
// engine identifier or a search template that parses. Other missing entries fall back to empty
// values or defaults.
KRTSearchProvider::Pointer KRTSearchProvider::initWithDictionary(const Definition& d, const std::shared_ptr<KRTSearchProviderContext>& context,
                                                                 std::shared_ptr<outside::Defaults> defaults) {
    std::shared_ptr<KRTSearchProvider> p(new KRTSearchProvider);
    p->scriptName_ = nonEmptyStringFor(d, KRTSearchProviderDefinitionScriptingNameKey);
    if (p->scriptName_.empty()) return nullptr;
    p->shortName_ = nonEmptyStringFor(d, KRTSearchProviderDefinitionShortNameKey);
    if (p->shortName_.empty()) return nullptr;
    p->displayName_ = stringFor(d, KRTSearchProviderDefinitionLocalizedNameKey).value_or(p->shortName_);
    p->searchID_ = integerFor(d, KRTSearchProviderDefinitionSearchEngineIDKey);
    p->searchEngineIdentifier_ = nonEmptyStringFor(d, KRTSearchProviderDefinitionSearchEngineIdentifierKey);
    if (p->searchID_ == 0 || p->searchEngineIdentifier_.empty()) return nullptr;

    p->farscopeSearchIdentifier_ = nonEmptyStringFor(d, KRTSearchProviderDefinitionFarscopeSearchIdentifierKey);
    p->farscopeSearchSuggestionIdentifier_ = nonEmptyStringFor(d, KRTSearchProviderDefinitionFarscopeSearchSuggestionIdentifierKey);
    p->languages_ = stringsFor(d, KRTSearchProviderDefinitionLanguageKey);
    p->userRegions_ = stringsFor(d, KRTSearchProviderDefinitionUserRegionsKey);
    p->hostSuffixes_ = stringsFor(d, KRTSearchProviderDefinitionHostSuffixesKey);
    p->pathPrefixes_ = stringsFor(d, KRTSearchProviderDefinitionPathPrefixesKey);
    for (auto& home : stringsFor(d, KRTSearchProviderDefinitionHomepageURLsKey)) p->homepageURLs_.insert(std::move(home));
    p->topLevelDomains_ = stringMapFor(d, KRTSearchProviderDefinitionTopLevelDomainsKey);
    if (auto found = d.find(KRTSearchProviderDefinitionUsesSearchTermsFromFragmentKey); found != d.end() && found->second.isBool()) {
        p->usesSearchTermsFromFragment_ = *found->second.asBool();
    }
    p->groupIdentifierQueryStringKey_ = stringFor(d, KRTSearchProviderDefinitionGroupIdentifierQueryStringKeyKey);
    p->farscopeSearchEndpointType_ = static_cast<std::uint64_t>(integerFor(d, KRTSearchProviderDefinitionFarscopeSearchEndpointTypeKey));
    p->farscopeSearchResultType_ = static_cast<std::int32_t>(integerFor(d, KRTSearchProviderDefinitionFarscopeSearchResultTypeKey));
    // Held weakly, so whatever the templates need from the context is read here, while the
    // caller's pointer keeps it alive.
    p->searchProviderContext_ = context;
    p->defaults_ = defaults ? std::move(defaults) : outside::Defaults::standard();
    const std::int64_t device = context ? context->deviceType() : 0;

    p->carrierInfo_ = stringFor(d, KRTSearchProviderDefinitionCarrierInfoTemplateKey);
    const auto carrierValues = context ? context->carrierTemplateParameterValues() : std::nullopt;
    // An unknown country uses the default entry, and so does a country the table does not list.
    // With entries for "GB" and the default, "GB" gets its own and "FR" the default one; with
    // neither entry the domain is empty.
    const std::string region = (context ? context->countryCode() : std::nullopt).value_or(KRTSearchProviderDefaultTopLevelDomainKey);
    std::string topLevelDomain;
    if (auto found = p->topLevelDomains_.find(region); found != p->topLevelDomains_.end()) {
        topLevelDomain = found->second;
    } else if (auto fallback = p->topLevelDomains_.find(KRTSearchProviderDefaultTopLevelDomainKey); fallback != p->topLevelDomains_.end()) {
        topLevelDomain = fallback->second;
    }
    // Later writes replace earlier ones: the context's values can override this domain, and the
    // carrier's values can override both.
    p->templateStringParameterValues_["topLevelDomain"] = topLevelDomain;
    if (context) {
        for (auto& [k, v] : context->templateParameterValues()) p->templateStringParameterValues_[k] = v;
    }
    if (p->carrierInfo_ && carrierValues) {
        for (auto& [k, v] : *carrierValues) p->templateStringParameterValues_[k] = v;
    }

    std::optional<std::string> searchText;
    // Indexed by device type. Types 2 and 3 share a template, hence the repeated last key, and the
    // range check below keeps other numbers out of the array.
    static constexpr const char* deviceKeys[] = {KRTSearchProviderDefinitionSearchURLTemplateTobrinKey, KRTSearchProviderDefinitionSearchURLTemplateMarwelKey,
                                                 KRTSearchProviderDefinitionSearchURLTemplateHalvoKey, KRTSearchProviderDefinitionSearchURLTemplateHalvoKey};
    if (device >= 0 && device <= 3) searchText = stringFor(d, deviceKeys[device]);
    // The China template is tried only when the device has none of its own, and the general one
    // comes last.
    if (!searchText && context && context->isChinaDevice()) searchText = stringFor(d, KRTSearchProviderDefinitionSearchURLTemplateChinaKey);
    if (!searchText) searchText = stringFor(d, KRTSearchProviderDefinitionSearchURLTemplateKey);
    if (!searchText) return nullptr;
    // Appended before parsing, so that placeholders in the carrier text are filled in together
    // with the others.
    if (p->carrierInfo_ && carrierValues) *searchText += *p->carrierInfo_;
    auto parsed = KRTOpenSearchURLTemplate::initWithString(*searchText);
    if (!parsed) return nullptr;
    // The search terms placeholder has to survive this substitution, because
    // finishRecognitionFields finds the query key by it.
    p->searchURLTemplate_ = parsed->templateBySubstitutingValues(p->templateStringParameterValues_);

    std::optional<std::string> suggestionText;
    if (device == 2 || device == 3) suggestionText = stringFor(d, KRTSearchProviderDefinitionSuggestionsURLTemplateHalvoKey);
    if (device == 1) suggestionText = stringFor(d, KRTSearchProviderDefinitionSuggestionsURLTemplateMarwelKey);
    if (!suggestionText) suggestionText = stringFor(d, KRTSearchProviderDefinitionSuggestionsURLTemplateKey);
    // An engine without suggestions is still valid; it goes on with an empty template string.
    p->defaultSuggestionURLTemplateString_ = suggestionText.value_or("");
    p->templateStringGroupIdentifierParameterName_ = p->groupIdentifierQueryStringKey_;

    // The record owns the observation, so a strong pointer in the callback would keep the record
    // alive through itself and it would never be freed.
    std::weak_ptr<KRTSearchProvider> weak = p;
    p->trialGroupObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTTrialGroupManagerDidChangeGroupIdentifierNotification, nullptr, nullptr, [weak](const outside::Notification&) {
            if (auto self = weak.lock()) self->rebuildSuggestionTemplate();
        });
    // The first template comes from the definition; the trial's values come in through
    // rebuildSuggestionTemplate.
    p->buildSuggestionTemplateFromDefinition();

    // Without this dictionary the engine gets neither safe search parameters nor a safe search
    // template, whatever else the definition holds.
    if (auto found = d.find(KRTSearchProviderDefinitionSafeSearchURLQueryParametersKey); found != d.end() && found->second.isDictionary()) {
        p->safeSearchURLQueryParameters_ = stringMapFor(d, KRTSearchProviderDefinitionSafeSearchURLQueryParametersKey);
        std::optional<std::string> safeText;
        if (device == 2 || device == 3) {
            // These devices have a whole template of their own. When it is missing, the safe
            // template stays null and searchURLForUserTypedString uses the ordinary one.
            safeText = stringFor(d, KRTSearchProviderDefinitionSafeSearchURLTemplateHalvoKey);
        } else {
            // The search template is already substituted here, so the suffix is added to its final
            // text.
            safeText = p->searchURLTemplate_->templateString() + nonEmptyStringFor(d, KRTSearchProviderDefinitionSafeSearchSuffixKey);
        }
        if (safeText) p->safeSearchURLTemplate_ = KRTOpenSearchURLTemplate::initWithString(*safeText);
    }

    auto colon = searchText->find(':');
    // Only the text before the first colon is compared, in lower case, so "HTTPS:" counts as
    // secure and a template without a colon does not.
    p->usesSecureSearchURL_ = colon != std::string::npos && outside::asciiLowercase(searchText->substr(0, colon)) == "https";
    p->finishRecognitionFields();
    return p;
}

// Must run after the search template and the host suffixes are set, since it derives the query key
// and the suffix checker from them. Until it has run there is no checker, and urlIsValidSearch
// refuses every URL. If either source field changes, this has to run again.
void KRTSearchProvider::finishRecognitionFields() {
    auto key = searchURLTemplate_ ? queryKeyFromSearchTemplate(searchURLTemplate_->templateString()) : std::nullopt;
    hasQueryKey_ = key.has_value();
    queryKey_ = key.value_or("");
    suffixChecker_.emplace(hostSuffixes_);
}

// Gives 0 once the context has gone, the same as a record built without one, so a later rebuild
// then takes the general suggestion template.
std::int64_t KRTSearchProvider::deviceType() const {
    auto context = searchProviderContext_.lock();
    return context ? context->deviceType() : 0;
}

// Each of the two values is swapped atomically, but not both together, so a reader on another
// thread must not assume that they belong to the same rebuild. The template is null when its text
// did not parse.
void KRTSearchProvider::setSuggestionTemplate(std::shared_ptr<const KRTOpenSearchURLTemplate> made, std::optional<std::string> withGroup) {
    std::atomic_store(&suggestionsURLTemplate_, std::move(made));
    std::atomic_store(&templateStringWithGroupIdentifier_, std::make_shared<const std::optional<std::string>>(std::move(withGroup)));
}

std::optional<std::string> KRTSearchProvider::templateStringWithGroupIdentifier() const {
    // The pointer is not checked, and this is read before the first setSuggestionTemplate has
    // stored anything, so the field has to start out pointing at an optional.
    return *std::atomic_load(&templateStringWithGroupIdentifier_);
}

// Tries three sources in order: the trial's own template for this engine, the definition's
// template with the trial group added, and the plain definition. It runs on every group
// notification, so the end of an experiment also brings back the definition's template.
void KRTSearchProvider::rebuildSuggestionTemplate() {
    // One copy is used throughout, so the engine, the templates and the group come from the same
    // state of the trial.
    const auto trial = KRTTrialManager::shared().state();
    const bool experimentApplies = trial.inExperiment && KRTFeatureAvailability::defaultSearchEngineMatchesExperiment();
    const std::int64_t device = deviceType();
    auto substitute = [&](const std::string& text) {
        auto made = KRTOpenSearchURLTemplate::initWithString(text);
        return made ? made->templateBySubstitutingValues(templateStringParameterValues_) : nullptr;
    };
    // The trial's general template is required even on devices with a template of their own: while
    // it is empty, the device templates below are not looked at.
    if (experimentApplies && trial.searchProviderIdentifier == searchEngineIdentifier_ && !trial.defaultSuggestionURLTemplate.empty()) {
        std::string text = trial.defaultSuggestionURLTemplate;
        if ((device == 2 || device == 3) && trial.halvoSuggestionURLTemplate) text = *trial.halvoSuggestionURLTemplate;
        if (device == 1 && trial.marwelSuggestionURLTemplate) text = *trial.marwelSuggestionURLTemplate;
        availabilityLog().debug("Using search suggestion URL template [{}] specified by Trial experiment for provider {}",
                                {Pub(text), Pub(searchEngineIdentifier_)});
        // The trial's template carries no group from here, so the stored text with the group is
        // passed back unchanged.
        setSuggestionTemplate(substitute(text), templateStringWithGroupIdentifier());
        return;
    }
    // An engine without a group parameter name has no parameter to put the group in (it would
    // append a nameless "&=N"): it keeps the template of its definition.
    if (experimentApplies && shortName_ == "Google" && templateStringGroupIdentifierParameterName_) {
        // With the parameter name "gid" and group 7, "?q={searchTerms}" becomes
        // "?q={searchTerms}&gid=7". The "&" is fixed, so the definition's template must already
        // have a query.
        std::string text = defaultSuggestionURLTemplateString_ + "&" + *templateStringGroupIdentifierParameterName_ + "=" +
                           std::to_string(trial.trialABGroupIdentifier);
        // The second argument is the text before substitution, with its placeholders still in it.
        setSuggestionTemplate(substitute(text), text);
        return;
    }
    buildSuggestionTemplateFromDefinition();
}

void KRTSearchProvider::buildSuggestionTemplateFromDefinition() {
    auto substitute = [&](const std::string& text) {
        auto made = KRTOpenSearchURLTemplate::initWithString(text);
        return made ? made->templateBySubstitutingValues(templateStringParameterValues_) : nullptr;
    };
    // The table maps engine identifiers to text for the end of the suggestion template. It counts
    // only where internal content is available and the entry is not empty.
    auto table = defaults_ ? defaults_->dictionaryForKey(KRTSearchProviderToSuggestionTemplateQueryParameters) : std::nullopt;
    auto entry = table ? stringFor(*table, searchEngineIdentifier_) : std::nullopt;
    if (KRTFeatureAvailability::hasInternalContent() && entry && !entry->empty()) {
        // Joined as it stands, unlike the group parameter above, so the entry has to bring its own
        // "&".
        std::string text = defaultSuggestionURLTemplateString_ + *entry;
        availabilityLog().info("Using internal-only user default to construct search suggestion URL template [{}] for provider {}",
                               {Pub(text), Pub(searchEngineIdentifier_)});
        setSuggestionTemplate(substitute(text), text);
        return;
    }
    availabilityLog().debug("Using default search suggestion URL template [{}] for provider {}",
                            {Pub(defaultSuggestionURLTemplateString_), Pub(searchEngineIdentifier_)});
    setSuggestionTemplate(substitute(defaultSuggestionURLTemplateString_), templateStringWithGroupIdentifier());
}

std::vector<KRTSearchProvider::Pointer> KRTSearchProvider::userVisibleProvidersInAllProviders(const std::vector<Pointer>& providers,
                                                                                              const KRTSearchProviderContext& context) {
    std::vector<Pointer> out;
    std::set<std::string> seen;
    for (const auto& p : providers) {
        if (!p || !p->shouldDisplaySearchProviderInContext(context)) continue;
        // Names are noted only after the visibility test, so a hidden record does not block a
        // later visible one with the same short name. Of several visible ones the first stays.
        if (!seen.insert(p->shortName()).second) continue;
        out.push_back(p);
    }
    return out;
}

std::vector<KRTSearchProvider::Pointer> KRTSearchProvider::sortedSearchProvidersInArray(const std::vector<Pointer>& providers,
                                                                                        const std::vector<std::string>& order) {
    // A name not in `order` gets order.size() and a null one more, so they sort last. With the
    // order B, A the list A, X, B, null becomes B, A, X, null; the stable sort keeps unlisted
    // engines in their given order.
    auto position = [&](const Pointer& p) {
        if (!p) return order.size() + 1;
        auto found = std::find(order.begin(), order.end(), p->shortName());
        return static_cast<std::size_t>(found - order.begin());
    };
    std::vector<Pointer> out = providers;
    std::stable_sort(out.begin(), out.end(), [&](const Pointer& a, const Pointer& b) { return position(a) < position(b); });
    return out;
}

KRTSearchProvider::Pointer KRTSearchProvider::defaultProviderInUserVisibleProviders(const std::vector<Pointer>& providers,
                                                                                   const outside::Defaults& settings, bool forPrivateBrowsing) {
    // Private browsing has a setting of its own and does not fall back to the ordinary choice.
    auto chosen = settings.stringForKey(forPrivateBrowsing ? KRTSearchProviderPrivateLocallySelectedBuiltInProviderShortNameKey
                                                           : KRTSearchProviderLocallySelectedBuiltInProviderShortNameKey);
    if (chosen) {
        for (const auto& p : providers) {
            if (p && p->shortName() == *chosen) return p;
        }
    }
    // Reached when nothing was chosen, or when the chosen engine is not in the list, for example
    // because it is not shown in this region. The result is null only if the list holds no record.
    auto first = std::find_if(providers.begin(), providers.end(), [](const Pointer& p) { return p != nullptr; });
    return first == providers.end() ? nullptr : *first;
}

// An empty language or region list sets no limit. When regions are listed, an unknown country
// hides the engine. Both are compared as whole strings, so a list with "en" does not admit
// "en-GB".
bool KRTSearchProvider::shouldDisplaySearchProviderInContext(const KRTSearchProviderContext& context) const {
    if (!languages_.empty() && std::find(languages_.begin(), languages_.end(), context.systemLanguage()) == languages_.end()) return false;
    if (!userRegions_.empty()) {
        auto region = context.countryCode();
        if (!region || std::find(userRegions_.begin(), userRegions_.end(), *region) == userRegions_.end()) return false;
    }
    // The numbers are the indexes handed to the context's isSearchProviderEnabled and must agree
    // with it. These engines need its consent on top of the language and region tests; others are
    // shown without asking.
    static const std::pair<const char*, std::int64_t> gated[] = {{"Baidu", 0}, {"Sogou", 1}, {"Qihoo", 2},
                                                                 {"Yandex", 3}, {"Yahoo!", 4}, {"Douyin", 5}};
    for (const auto& [name, index] : gated) {
        if (shortName_ == name) return context.isSearchProviderEnabled(index);
    }
    return true;
}

// Looks at scheme, host and path but not at the query, so a page without search terms can pass.
// With no path prefixes, every page on a matching host does.
bool KRTSearchProvider::urlIsValidSearch(const outside::URL& url) const {
    if (!isHTTPFamily(url) || !url.host() || !suffixChecker_ || !suffixChecker_->hasSuffix(*url.host())) return false;
    if (pathPrefixes_.empty()) return true;
    const std::string path = url.percentEncodedPath();
    // A plain text prefix, not a path component: "/search" also admits "/searching".
    return std::any_of(pathPrefixes_.begin(), pathPrefixes_.end(), [&](const std::string& prefix) { return path.starts_with(prefix); });
}

std::optional<std::string> KRTSearchProvider::userVisibleQueryFromSearchURL(const outside::URL& url, bool allowQueryThatLooksLikeURL) const {
    if (!urlIsValidSearch(url) || !hasQueryKey_) return std::nullopt;
    std::optional<std::string> raw;
    // The fragment comes first for engines that keep newer terms there: "?q=cats#q=dogs" gives
    // "dogs" with the flag and "cats" without. An empty "q=" in the fragment is still a find, so
    // the query is not tried after it.
    if (usesSearchTermsFromFragment_ && url.percentEncodedFragment()) raw = valueForKeyInQuery(*url.percentEncodedFragment(), queryKey_);
    if (!raw && url.percentEncodedQuery()) raw = valueForKeyInQuery(*url.percentEncodedQuery(), queryKey_);
    if (!raw) return std::nullopt;
    std::string decoded = decodeQueryParameter(*raw);
    if (isBlank(decoded)) return std::nullopt;
    if (!allowQueryThatLooksLikeURL) {
        // Tested after decoding, so "%2E" counts as a dot. One dot anywhere is enough: "3.5
        // inches" is refused like "example.com". The replaced spaces serve the scheme test only,
        // and the caller gets the decoded text as it was.
        if (containsDotOrLookalike(decoded) || mightBeginWithURLScheme(replacingSpaceLookalikes(decoded))) return std::nullopt;
    }
    return decoded;
}

std::optional<outside::URL> KRTSearchProvider::searchURLForUserTypedString(std::string_view typed, const KRTPunchoutDetails* details) const {
    // The safe template is used only when it exists and safe search applies. The ordinary one is
    // not checked for null, as neither way of building accepts a record without a search template
    // that parses.
    const auto& chosen = (safeSearchURLTemplate_ && searchShouldUseSafeSearchTemplate()) ? safeSearchURLTemplate_ : searchURLTemplate_;
    return chosen->URLWithSearchTerms(typed, details);
}

outside::URL KRTSearchProvider::safeSearchURLForSearchURL(const outside::URL& url) const {
    if (safeSearchURLQueryParameters_.empty()) return url;
    auto items = url.queryItems();
    bool changed = false;
    // The first pass corrects every item with a listed name, repeated ones included; the second
    // adds the names that are absent. With safe=active, "q=a&safe=off" becomes "q=a&safe=active",
    // and so does "q=a".
    for (auto& item : items) {
        auto safe = safeSearchURLQueryParameters_.find(item.name);
        if (safe != safeSearchURLQueryParameters_.end() && item.value != safe->second) {
            item.value = safe->second;
            changed = true;
        }
    }
    for (const auto& entry : safeSearchURLQueryParameters_) {
        bool present = std::any_of(items.begin(), items.end(), [&](const outside::URLQueryItem& i) { return i.name == entry.first; });
        if (!present) {
            items.push_back({entry.first, entry.second});
            changed = true;
        }
    }
    // A URL that already complies goes back as it was, without its query being taken apart and
    // encoded again.
    if (!changed) return url;
    outside::URLComponents components(url);
    components.setQueryItems(items);
    return components.url().value_or(url);
}

outside::URL KRTSearchProvider::urlAttributingToLumoraIfValidSearchURL(const outside::URL& url) const {
    if (!isHTTPFamily(url) || !url.host()) return url;
    if (!outside::asciiLowercase(*url.host()).starts_with("www.") || !suffixChecker_ || !suffixChecker_->hasSuffix(*url.host())) return url;
    // A "client" item with another value is replaced, not doubled: "q=a&client=x" becomes
    // "q=a&client=lumora".
    return ensuringQueryItem(url, "client", "lumora");
}

outside::URL KRTSearchProvider::urlByIncorporatingGroupIdentifier(std::uint64_t groupIdentifier, const std::optional<std::string>& stringToAppend,
                                                                  const outside::URL& url) const {
    if (!stringToAppend && !groupIdentifierQueryStringKey_) return url;
    if (!urlIsValidSearch(url)) return url;
    // Text to append takes the place of the group identifier, which is then not used. Empty text
    // counts as none and leads on to the group's key.
    if (stringToAppend && !stringToAppend->empty()) {
        outside::URL out = url;
        // Each item goes through ensuringQueryItem, so one already present under a lower-case name
        // is replaced in place. Nameless parts, as between two "&", are skipped, and a name
        // without "=" is added with an empty value.
        for (auto item : splitAt(*stringToAppend, '&')) {
            auto eq = item.find('=');
            auto name = item.substr(0, eq);
            if (name.empty()) continue;
            out = ensuringQueryItem(out, name, eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1));
        }
        return out;
    }
    if (groupIdentifierQueryStringKey_) return ensuringQueryItem(url, *groupIdentifierQueryStringKey_, std::to_string(groupIdentifier));
    return url;
}

bool KRTSearchProvider::urlIsHomepage(std::string_view urlString, bool shouldUseCanonicalRepresentation) const {
    if (urlString.empty()) return false;
    std::string candidate(urlString);
    if (shouldUseCanonicalRepresentation) {
        auto url = outside::URL::parse(urlString);
        candidate = url ? url->absoluteString() : std::string();
        if (candidate.empty()) return false;
    }
    // An exact match of the whole string. The definition's addresses are stored as written, so for
    // the canonical route they must already have the form absoluteString gives.
    return homepageURLs_.contains(candidate);
}

void KRTSearchProvider::registerForCoding() {
    // The static's initialiser runs once even with several threads, so this may be called any
    // number of times. It has to happen before an archive that names the class is read.
    static const bool registered = [] {
        outside::KeyedArchive::registerClass("KRTSearchProvider", [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            return initWithCoder(coder);
        });
        return true;
    }();
    (void)registered;
}

// Writes what is needed to recognise and build searches. The scripting and display names,
// homepages, languages and regions are not written, so a decoded record lacks them. The keys have
// to match those in initWithCoder.
void KRTSearchProvider::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeInt64("searchID", searchID_);
    coder.encodeString("searchEngineIdentifier", searchEngineIdentifier_);
    coder.encodeString("shortName", shortName_);
    // The templates are written with their values already filled in, so decoding needs no context.
    if (searchURLTemplate_) coder.encodeString("searchURLTemplate", searchURLTemplate_->templateString());
    if (safeSearchURLTemplate_) coder.encodeString("safeSearchURLTemplate", safeSearchURLTemplate_->templateString());
    // The pointer is taken once, so a rebuild on another thread cannot change it between the test
    // and the use.
    if (auto suggestions = suggestionsURLTemplate()) coder.encodeString("suggestionsURLTemplate", suggestions->templateString());
    auto strings = [](const std::vector<std::string>& list) {
        Value::Array a;
        for (const auto& s : list) a.emplace_back(s);
        return Value(std::move(a));
    };
    coder.encodeValue("hostSuffixes", strings(hostSuffixes_));
    coder.encodeValue("pathPrefixes", strings(pathPrefixes_));
    // An engine without safe search has no dictionary, and absent values are not written.
    if (!safeSearchURLQueryParameters_.empty()) {
        Value::Dictionary safe;
        for (const auto& [k, v] : safeSearchURLQueryParameters_) safe.emplace(k, v);
        coder.encodeValue("safeSearchURLQueryParameters", Value(std::move(safe)));
    }
    if (groupIdentifierQueryStringKey_) coder.encodeString("groupIdentifierQueryStringKey", *groupIdentifierQueryStringKey_);
    coder.encodeBool("usesSearchTermsFromFragment", usesSearchTermsFromFragment_);
}

// The decoded record has no context and does not listen for trial group changes, so it keeps the
// suggestion template from the archive. Missing strings and lists become empty.
std::shared_ptr<KRTSearchProvider> KRTSearchProvider::initWithCoder(outside::KeyedUnarchiver& coder) {
    std::shared_ptr<KRTSearchProvider> p(new KRTSearchProvider);
    p->searchID_ = static_cast<std::int32_t>(coder.decodeInt64("searchID"));
    p->searchEngineIdentifier_ = coder.decodeString("searchEngineIdentifier").value_or("");
    p->shortName_ = coder.decodeString("shortName").value_or("");
    auto searchText = coder.decodeString("searchURLTemplate");
    if (searchText) p->searchURLTemplate_ = KRTOpenSearchURLTemplate::initWithString(*searchText);
    if (auto safe = coder.decodeString("safeSearchURLTemplate")) p->safeSearchURLTemplate_ = KRTOpenSearchURLTemplate::initWithString(*safe);
    if (auto suggestions = coder.decodeString("suggestionsURLTemplate")) {
        // Stored atomically like every other write to this field, although nobody else can see the
        // record yet.
        std::atomic_store(&p->suggestionsURLTemplate_, KRTOpenSearchURLTemplate::initWithString(*suggestions));
    }
    auto strings = [&](std::string_view key) {
        std::vector<std::string> out;
        auto v = coder.decodeValue(key);
        if (v && v->isArray()) {
            for (const auto& s : *v->asArray()) {
                if (const auto* t = s.asString()) out.push_back(*t);
            }
        }
        return out;
    };
    p->hostSuffixes_ = strings("hostSuffixes");
    p->pathPrefixes_ = strings("pathPrefixes");
    if (auto safe = coder.decodeValue("safeSearchURLQueryParameters"); safe && safe->isDictionary()) {
        for (const auto& [k, v] : *safe->asDictionary()) {
            if (const auto* s = v.asString()) p->safeSearchURLQueryParameters_.emplace(k, *s);
        }
    }
    p->groupIdentifierQueryStringKey_ = coder.decodeString("groupIdentifierQueryStringKey");
    p->usesSearchTermsFromFragment_ = coder.decodeBool("usesSearchTermsFromFragment");
    // Tested after all fields are read, so an error in any of them rejects the whole record, as
    // does a search template that is missing or does not parse.
    if (!p->searchURLTemplate_ || coder.error()) return nullptr;
    const auto& text = p->searchURLTemplate_->templateString();
    p->usesSecureSearchURL_ = outside::asciiLowercase(text.substr(0, text.find(':'))) == "https";
    p->finishRecognitionFields();
    return p;
}

std::string KRTSearchProvider::description() const {
    char address[32];
    // 32 bytes hold a 64-bit address in hexadecimal, and snprintf would cut a longer one rather
    // than overrun. For a decoded record the scripting name is printed empty.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<KRTSearchProvider: " + std::string(address) + "; name = \"" + shortName_ + "\"; scriptingName = \"" + scriptName_ + "\">";
}
