/*
 * Wraps the engine's match patterns in immutable values and gives them ordering, equality, hashing
 * and archiving. matchPatternWithString and initWithString look for a value already attached to
 * the engine pattern before building one; initWithWevcoreMatchPattern builds a new value and
 * attaches it for later lookups to find. Parsing and matching stay with the engine, so the methods
 * here mostly guard against an absent engine pattern, which decode can produce.
 */
#include "Panemoor/Extensions/KRTWebExtensionMatchPattern.h"

#include <functional>

#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"

using outside::webengine::WebExtensionMatchPattern;
using outside::webengine::WebExtensionMatchPatternPtr;

namespace {

// The value last built for an engine pattern, when it is still alive.
KRTWebExtensionMatchPatternPtr attachedMatchPatternValue(const WebExtensionMatchPatternPtr& pattern) {
    // The cast is unchecked, so the attachment slot must hold nothing but a
    // KRTWebExtensionMatchPattern. An empty slot gives a null pointer.
    return std::static_pointer_cast<const KRTWebExtensionMatchPattern>(pattern->attachment());
}

}  // namespace

bool KRTWebExtensionMatchPatternLess::operator()(const KRTWebExtensionMatchPatternPtr& a, const KRTWebExtensionMatchPatternPtr& b) const {
    // By their descriptions (none as ""), compared in place.
    static const std::string none;
    // Both pointers are dereferenced unchecked, so a null result from a factory has to be dropped
    // before inserting into a set. Values without an engine pattern are equivalent here, so a set
    // keeps at most one of them.
    const auto& x = a->wevcoreMatchPattern() ? a->wevcoreMatchPattern()->string() : none;
    const auto& y = b->wevcoreMatchPattern() ? b->wevcoreMatchPattern()->string() : none;
    return x < y;
}

KRTWebExtensionMatchPatternPtr KRTWebExtensionMatchPattern::allHostsAndSchemesMatchPattern() {
    static const KRTWebExtensionMatchPatternPtr shared = matchPatternWithString("*://*/*");
    return shared;
}

const KRTWebExtensionMatchPatternSet& KRTWebExtensionMatchPattern::allHostsAndSchemesMatchPatternSet() {
    static const KRTWebExtensionMatchPatternSet shared = {allHostsAndSchemesMatchPattern()};
    return shared;
}

bool KRTWebExtensionMatchPattern::patternSetContainsAllHostsPattern(const KRTWebExtensionMatchPatternSet& patterns) {
    for (const auto& p : patterns)
        if (p->matchesAllHosts()) return true;
    return false;
}

bool KRTWebExtensionMatchPattern::hasPatternMatchingIndividualHost(const KRTWebExtensionMatchPatternSet& patterns) {
    for (const auto& p : patterns)
        if (!p->matchesAllHosts()) return true;
    return false;
}

KRTWebExtensionMatchPatternPtr KRTWebExtensionMatchPattern::matchPatternForDomain(std::string_view domain) {
    return matchPatternWithString("*://*." + std::string(domain) + "/*");
}

KRTWebExtensionMatchPatternPtr KRTWebExtensionMatchPattern::matchPatternForDomainWithoutSubdomains(std::string_view domain) {
    return matchPatternWithString("*://" + std::string(domain) + "/*");
}

KRTWebExtensionMatchPatternPtr KRTWebExtensionMatchPattern::matchPatternWithString(std::string_view text) {
    auto engine = WebExtensionMatchPattern::shared(text);
    if (!engine) return nullptr;
    if (auto existing = attachedMatchPatternValue(engine)) return existing;
    return initWithWevcoreMatchPattern(std::move(engine));
}

KRTWebExtensionMatchPatternPtr KRTWebExtensionMatchPattern::matchPatternWithWevcorePattern(WebExtensionMatchPatternPtr pattern) {
    return initWithWevcoreMatchPattern(std::move(pattern));
}

std::optional<KRTWebExtensionMatchPatternSet> KRTWebExtensionMatchPattern::matchPatternsWithWevcorePatterns(
    const std::optional<std::vector<WebExtensionMatchPatternPtr>>& patterns) {
    // No list stays distinct from an empty list, which gives an empty set.
    if (!patterns) return std::nullopt;
    KRTWebExtensionMatchPatternSet out;
    for (const auto& p : *patterns)
        if (p) out.insert(initWithWevcoreMatchPattern(p));
    return out;
}

KRTWebExtensionMatchPatternPtr KRTWebExtensionMatchPattern::initWithString(std::string_view text, std::string* errorText) {
    auto made = WebExtensionMatchPattern::make(text);
    if (!made) {
        // Written on rejection alone; on success the caller's string keeps its old content.
        if (errorText) {
            *errorText = made.error().localizedDescription();
            if (errorText->empty()) *errorText = made.error().debugDescription();
        }
        return nullptr;
    }
    // The lookup must come before the move below, which empties *made. Unlike in
    // matchPatternWithString, a value built here is not attached to the engine pattern.
    if (auto existing = attachedMatchPatternValue(*made)) return existing;
    return std::make_shared<const KRTWebExtensionMatchPattern>(std::move(*made));
}

KRTWebExtensionMatchPatternPtr KRTWebExtensionMatchPattern::initWithSchemeHostPath(std::string_view scheme, std::string_view host,
                                                                                   std::string_view path) {
    auto engine = WebExtensionMatchPattern::make(scheme, host, path);
    if (!engine) return nullptr;
    return std::make_shared<const KRTWebExtensionMatchPattern>(std::move(engine));
}

KRTWebExtensionMatchPatternPtr KRTWebExtensionMatchPattern::initWithWevcoreMatchPattern(WebExtensionMatchPatternPtr pattern) {
    // Passed by copy, as the engine pattern is still needed for the attachment. A null pattern
    // also yields a value, one that has no description and matches nothing.
    auto value = std::make_shared<const KRTWebExtensionMatchPattern>(pattern);
    if (pattern) pattern->setAttachment(std::const_pointer_cast<KRTWebExtensionMatchPattern>(value));
    return value;
}

std::optional<std::string> KRTWebExtensionMatchPattern::scheme() const {
    return pattern_ ? std::optional(pattern_->scheme()) : std::nullopt;
}

std::optional<std::string> KRTWebExtensionMatchPattern::host() const {
    return pattern_ ? std::optional(pattern_->host()) : std::nullopt;
}

std::optional<std::string> KRTWebExtensionMatchPattern::path() const {
    return pattern_ ? std::optional(pattern_->path()) : std::nullopt;
}

std::optional<std::string> KRTWebExtensionMatchPattern::description() const {
    return pattern_ ? std::optional(pattern_->string()) : std::nullopt;
}

std::vector<std::string> KRTWebExtensionMatchPattern::expandedMatchPatternStrings() const {
    if (!matchesAllURLs()) return {description().value_or("")};
    // One pattern per scheme the browser supports in patterns, "*" aside.
    std::vector<std::string> out;
    for (const auto& [scheme, supported] : KRTWebExtensionData::supportedWebExtensionPatternSchemes())
        if (scheme != "*") out.push_back(scheme + "://*/*");
    return out;
}

std::string KRTWebExtensionMatchPattern::_descriptionWithScheme(std::string_view scheme) const {
    return std::string(scheme) + "://" + host().value_or("") + path().value_or("");
}

bool KRTWebExtensionMatchPattern::matchesURL(std::string_view url, KRTWebExtensionMatchPatternOptions options) const {
    // The mask keeps the three defined option bits, 1, 2 and 4: options of 9 reach the engine as
    // 1.
    return pattern_ && pattern_->matchesURL(url, options & 7);
}

bool KRTWebExtensionMatchPattern::matchesPattern(const KRTWebExtensionMatchPattern& other, KRTWebExtensionMatchPatternOptions options) const {
    return pattern_ && other.pattern_ && pattern_->matchesPattern(*other.pattern_, options & 7);
}

bool KRTWebExtensionMatchPattern::isEqual(const KRTWebExtensionMatchPattern& other) const {
    // The identity test lets a value without an engine pattern equal itself; two separate values
    // of that kind are unequal, although the set order treats them as equivalent.
    if (this == &other) return true;
    return pattern_ && other.pattern_ && *pattern_ == *other.pattern_;
}

std::size_t KRTWebExtensionMatchPattern::hash() const { return std::hash<std::string>()(description().value_or("")); }

outside::Value::Dictionary KRTWebExtensionMatchPattern::encode() const {
    outside::Value::Dictionary archive;
    if (auto d = description()) archive["pattern"] = *d;
    return archive;
}

KRTWebExtensionMatchPatternPtr KRTWebExtensionMatchPattern::decode(const outside::Value::Dictionary& archive) {
    auto it = archive.find("pattern");
    // A missing entry and one that is not a string both leave text null and end like a string the
    // engine rejects: in a value with no engine pattern, not in a null pointer.
    const std::string* text = it == archive.end() ? nullptr : it->second.asString();
    WebExtensionMatchPatternPtr engine;
    if (text)
        if (auto made = WebExtensionMatchPattern::make(*text)) engine = *made;
    return std::make_shared<const KRTWebExtensionMatchPattern>(std::move(engine));
}
