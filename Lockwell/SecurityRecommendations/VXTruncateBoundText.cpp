/*
 * Limits and counts text in grapheme clusters, the characters a reader sees, so that a cut never
 * splits one. The UTF-8 text is converted to UTF-16 for ICU, whose boundaries are offsets into
 * that string. truncateBoundTextToLimit() applies the limit to a binding by writing the shortened
 * text back later.
 */
#include "Lockwell/SecurityRecommendations/VXTruncateBoundText.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "Outside/Dispatch/Queue.h"

namespace {

// A break iterator over the grapheme clusters of `unicode`; none when ICU cannot make one.
std::unique_ptr<icu::BreakIterator> characterClusters(const icu::UnicodeString& unicode) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) return nullptr;
    // The iterator keeps a reference to the string, so the caller's string must outlive it
    // unchanged.
    clusters->setText(unicode);
    return clusters;
}

}  // namespace

std::string VXPrefixOfCharacters(const std::string& text, std::size_t limit) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    auto clusters = characterClusters(unicode);
    if (!clusters) return text;
    std::int32_t end = clusters->first();
    for (std::size_t taken = 0; taken < limit; ++taken) {
        const std::int32_t next = clusters->next();
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    // Exactly at the limit nothing is cut: with limit 2, "ab" ends here and comes back as it was,
    // while "abc" has a further boundary and becomes "ab".
    if (clusters->next() == icu::BreakIterator::DONE) return text;
    std::string prefix;
    unicode.tempSubString(0, end).toUTF8String(prefix);
    return prefix;
}

std::size_t VXCharacterCount(const std::string& text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    auto clusters = characterClusters(unicode);
    // Without an iterator code points are counted, so a cluster of several counts more than once.
    if (!clusters) return static_cast<std::size_t>(unicode.countChar32());
    std::size_t count = 0;
    for (clusters->first(); clusters->next() != icu::BreakIterator::DONE;) ++count;
    return count;
}

outside::ui::Binding<std::string> truncateBoundTextToLimit(std::size_t limit, outside::ui::Binding<std::string> text) {
    if (VXPrefixOfCharacters(text.get(), limit).size() < text.get().size()) {
        // The prefix is taken afresh when the block runs, because the text may have changed since;
        // until then the returned binding still gives the long text.
        outside::dispatch::Queue::main()->async([limit, text] { text.set(VXPrefixOfCharacters(text.get(), limit)); });
    }
    return text;
}
