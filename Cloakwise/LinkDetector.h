// Finds the links in plain text, as a user would see them: addresses written with a web
// scheme ("https://example.com/a?b=1"), addresses starting with "www.", and host names with a
// path or query ("example.com/a?b=1"). A link found without a scheme stands for its "http:"
// URL. Trailing sentence punctuation and closing brackets that have no opening partner inside
// the link are not part of it. Ranges are byte offsets into the UTF-8 text.
//
// Immutable after construction; one detector may be used from any number of threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"

namespace Cloakwise {

struct LinkMatch {
    std::size_t location = 0;
    std::size_t length = 0;
    outside::URL url;
};

class LinkDetector {
public:
    // Fails when the detector's patterns cannot be compiled.
    static outside::Result<std::unique_ptr<LinkDetector>> make();
    ~LinkDetector();
    LinkDetector(const LinkDetector&) = delete;
    LinkDetector& operator=(const LinkDetector&) = delete;

    // The links of `text`, by ascending location, not overlapping.
    std::vector<LinkMatch> matches(std::string_view text) const;

private:
    struct Patterns;
    explicit LinkDetector(std::unique_ptr<Patterns> patterns);
    std::unique_ptr<Patterns> patterns_;
};

// The length of `link` without the trailing sentence punctuation and unpaired closing brackets
// that the detector leaves out of a link.
std::size_t linkLengthWithoutTrailingPunctuation(std::string_view link);

// The process-wide detector, made on first use under a once-guard; null (after logging the
// error) when it could not be made, and then no text has links.
const LinkDetector* sharedLinkDetector();

}  // namespace Cloakwise
