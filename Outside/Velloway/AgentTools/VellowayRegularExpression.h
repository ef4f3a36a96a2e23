// A compiled regular expression (RE2 syntax: linear-time matching, no back-references), for
// patterns the program itself writes: file-name rules, forbidden constructs in generated code.
// A pattern that does not compile is reported at make(), never at a match.
//
// Immutable once made; copies share the compiled form. Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"

namespace Velloway {

class RegularExpression {
public:
    struct Options {
        bool caseInsensitive;
    };

    static outside::Result<RegularExpression> make(std::string_view pattern, Options options = {false});
    // For the program's own constant patterns: aborts when `pattern` does not compile.
    static RegularExpression constant(std::string_view pattern, Options options = {false});

    // Whether the pattern matches anywhere in `text`.
    bool matches(std::string_view text) const;
    // The text of every match in `text`, left to right, matches not overlapping.
    std::vector<std::string> allMatches(std::string_view text) const;
    const std::string& pattern() const;
    bool caseInsensitive() const;

private:
    struct Compiled;
    explicit RegularExpression(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    // Never null.
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace Velloway
