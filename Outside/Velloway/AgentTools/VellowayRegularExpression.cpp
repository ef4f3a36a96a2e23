/*
 * Wraps RE2 behind an immutable, shareable value. make() compiles and reports a bad pattern as an
 * error, constant() turns that error into an abort, and the matching methods rely on having a
 * pattern that compiled.
 */
#include "Outside/Velloway/AgentTools/VellowayRegularExpression.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

#include "Outside/Base/Error.h"

namespace Velloway {

// An RE2 object cannot be copied, so it lives here behind a shared pointer, next to the pattern
// text and the flag that the accessors return.
struct RegularExpression::Compiled {
    std::string pattern;
    bool caseInsensitive;
    RE2 re;
    Compiled(std::string_view text, const RE2::Options& options, bool insensitive)
        : pattern(text), caseInsensitive(insensitive), re(re2::StringPiece(text.data(), text.size()), options) {}
};

namespace {

RE2::Options optionsFor(RegularExpression::Options options) {
    RE2::Options result;
    // RE2 would otherwise log a bad pattern itself; make() already returns the message.
    result.set_log_errors(false);
    result.set_case_sensitive(!options.caseInsensitive);
    return result;
}

}  // namespace

outside::Result<RegularExpression> RegularExpression::make(std::string_view pattern, Options options) {
    auto compiled = std::make_shared<const Compiled>(pattern, optionsFor(options), options.caseInsensitive);
    if (!compiled->re.ok())
        return outside::Error::withDescription("Velloway.RegularExpression", 1,
                                               "Invalid regular expression: " + compiled->re.error());
    return RegularExpression(std::move(compiled));
}

RegularExpression RegularExpression::constant(std::string_view pattern, Options options) {
    auto made = make(pattern, options);
    if (!made) {
        std::fprintf(stderr, "constant regular expression does not compile: %.*s\n", int(pattern.size()), pattern.data());
        std::abort();
    }
    return *made;
}

bool RegularExpression::matches(std::string_view text) const {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), compiled_->re);
}

std::vector<std::string> RegularExpression::allMatches(std::string_view text) const {
    std::vector<std::string> found;
    re2::StringPiece whole(text.data(), text.size());
    std::size_t at = 0;
    re2::StringPiece match;
    // The whole text is passed with a start offset, not a cut-off tail, so word boundaries and
    // anchors still see what comes before.
    while (at <= text.size() && compiled_->re.Match(whole, at, text.size(), RE2::UNANCHORED, &match, 1)) {
        std::size_t begin = std::size_t(match.data() - text.data());
        found.emplace_back(match.data(), match.size());
        // An empty match moves on by one byte, or the loop would never end. For "a*" on "ba" the
        // results are "", "a" and "", the last found at the end of the text.
        at = begin + (match.empty() ? 1 : match.size());
    }
    return found;
}

const std::string& RegularExpression::pattern() const { return compiled_->pattern; }

bool RegularExpression::caseInsensitive() const { return compiled_->caseInsensitive; }

}  // namespace Velloway
