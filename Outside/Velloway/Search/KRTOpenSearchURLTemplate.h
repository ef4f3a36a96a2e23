// A URL template in the OpenSearch 1.1 syntax: text with placeholders in braces ("{searchTerms}",
// "{language?}"). Substituting values makes a new template in which each named placeholder is
// replaced by its value as given (values are template parameters the browser controls, not
// typed text); the search terms are put in last, percent-encoded for a query value, when the
// final URL is made. An immutable value; thread-safe as any value is.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/URL.h"

// Opaque details the caller passes through to the URL it asks for (they never change it here).
struct KRTPunchoutDetails {};

class KRTOpenSearchURLTemplate {
public:
    // Nothing when `text` is empty, has an unbalanced brace, or its text before any placeholder
    // has no URL scheme.
    static std::shared_ptr<const KRTOpenSearchURLTemplate> initWithString(std::string_view text);

    // Every placeholder named in `values` replaced by its value; other placeholders stay.
    std::shared_ptr<const KRTOpenSearchURLTemplate>
    templateBySubstitutingValues(const std::map<std::string, std::string, std::less<>>& values) const;

    const std::string& templateString() const { return text_; }

    // The URL with the escaped terms for "{searchTerms}" and every other placeholder dropped
    // ("{name?}" optional ones and unknown required ones alike); nothing when the result does not
    // parse as a URL.
    std::optional<outside::URL> URLWithSearchTerms(std::string_view terms, const KRTPunchoutDetails* punchoutDetails) const;

    friend bool operator==(const KRTOpenSearchURLTemplate& a, const KRTOpenSearchURLTemplate& b) { return a.text_ == b.text_; }

    explicit KRTOpenSearchURLTemplate(std::string text) : text_(std::move(text)) {}

private:
    std::string text_;
};

// Answers whether a host ends with one of a list of suffixes (each written with a leading dot:
// ".example.com" accepts "www.example.com" and "example.com" itself). Host letters are compared
// without regard to case.
class KRTURLSuffixChecker {
public:
    explicit KRTURLSuffixChecker(const std::vector<std::string>& suffixes);
    bool hasSuffix(std::string_view host) const;

private:
    std::vector<std::string> suffixes_;  // lower-cased, each beginning with "."
};
