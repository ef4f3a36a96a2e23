// One web extension match pattern ("*://*/*", "<all_urls>", "https://*.example.com/*") as the
// browser keeps it in its sets of requested, granted and denied origins. The engine's pattern
// holds the grammar and the matching; this value adds equality, hashing, archiving and the
// guarantee that one engine pattern is normally represented by one value.
//
// Immutable; thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/WebEngine/WebExtensionMatchPattern.h"

class KRTWebExtensionMatchPattern;
using KRTWebExtensionMatchPatternPtr = std::shared_ptr<const KRTWebExtensionMatchPattern>;

using KRTWebExtensionMatchPatternOptions = unsigned;
inline constexpr KRTWebExtensionMatchPatternOptions KRTWebExtensionMatchPatternOptionsIgnoreSchemes = 1;
inline constexpr KRTWebExtensionMatchPatternOptions KRTWebExtensionMatchPatternOptionsIgnorePaths = 2;
inline constexpr KRTWebExtensionMatchPatternOptions KRTWebExtensionMatchPatternOptionsMatchBidirectionally = 4;

// Orders patterns by their description, so sets of them are sets of values.
struct KRTWebExtensionMatchPatternLess {
    bool operator()(const KRTWebExtensionMatchPatternPtr& a, const KRTWebExtensionMatchPatternPtr& b) const;
};
using KRTWebExtensionMatchPatternSet = std::set<KRTWebExtensionMatchPatternPtr, KRTWebExtensionMatchPatternLess>;

class KRTWebExtensionMatchPattern : public std::enable_shared_from_this<KRTWebExtensionMatchPattern> {
public:
    static KRTWebExtensionMatchPatternPtr allHostsAndSchemesMatchPattern();
    static const KRTWebExtensionMatchPatternSet& allHostsAndSchemesMatchPatternSet();
    static bool patternSetContainsAllHostsPattern(const KRTWebExtensionMatchPatternSet& patterns);
    static bool hasPatternMatchingIndividualHost(const KRTWebExtensionMatchPatternSet& patterns);
    static KRTWebExtensionMatchPatternPtr matchPatternForDomain(std::string_view domain);
    static KRTWebExtensionMatchPatternPtr matchPatternForDomainWithoutSubdomains(std::string_view domain);
    // The value of the engine's shared pattern for `text`; null when the engine rejects it.
    static KRTWebExtensionMatchPatternPtr matchPatternWithString(std::string_view text);
    static KRTWebExtensionMatchPatternPtr matchPatternWithWevcorePattern(outside::webengine::WebExtensionMatchPatternPtr pattern);
    static std::optional<KRTWebExtensionMatchPatternSet> matchPatternsWithWevcorePatterns(
        const std::optional<std::vector<outside::webengine::WebExtensionMatchPatternPtr>>& patterns);

    // A value for `text`, an existing value of the same engine pattern, or null; a rejected
    // string puts the engine's reason into `errorText` when given.
    static KRTWebExtensionMatchPatternPtr initWithString(std::string_view text, std::string* errorText = nullptr);
    static KRTWebExtensionMatchPatternPtr initWithSchemeHostPath(std::string_view scheme, std::string_view host, std::string_view path);
    // A new value for the engine pattern, attached to it.
    static KRTWebExtensionMatchPatternPtr initWithWevcoreMatchPattern(outside::webengine::WebExtensionMatchPatternPtr pattern);

    const outside::webengine::WebExtensionMatchPatternPtr& wevcoreMatchPattern() const { return pattern_; }
    std::optional<std::string> scheme() const;
    std::optional<std::string> host() const;
    std::optional<std::string> path() const;
    bool matchesAllURLs() const { return pattern_ && pattern_->matchesAllURLs(); }
    bool matchesAllHosts() const { return pattern_ && pattern_->matchesAllHosts(); }
    std::optional<std::string> description() const;
    std::vector<std::string> expandedMatchPatternStrings() const;
    std::string _descriptionWithScheme(std::string_view scheme) const;

    bool matchesURL(std::string_view url, KRTWebExtensionMatchPatternOptions options = 0) const;
    bool matchesPattern(const KRTWebExtensionMatchPattern& other, KRTWebExtensionMatchPatternOptions options = 0) const;

    bool isEqual(const KRTWebExtensionMatchPattern& other) const;
    std::size_t hash() const;

    // Archived as {"pattern": <string form>}; a value without a usable pattern decodes to a
    // value without an engine pattern.
    outside::Value::Dictionary encode() const;
    static KRTWebExtensionMatchPatternPtr decode(const outside::Value::Dictionary& archive);

    explicit KRTWebExtensionMatchPattern(outside::webengine::WebExtensionMatchPatternPtr pattern) : pattern_(std::move(pattern)) {}

private:
    outside::webengine::WebExtensionMatchPatternPtr pattern_;
};
