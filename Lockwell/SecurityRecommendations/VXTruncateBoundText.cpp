#include "Lockwell/SecurityRecommendations/VXTruncateBoundText.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>

#include "Outside/Dispatch/Queue.h"

std::string VXPrefixOfCharacters(const std::string& text, std::size_t limit) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters) return text;
    clusters->setText(unicode);
    std::int32_t end = clusters->first();
    for (std::size_t taken = 0; taken < limit; ++taken) {
        const std::int32_t next = clusters->next();
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    if (clusters->next() == icu::BreakIterator::DONE) return text;
    std::string prefix;
    unicode.tempSubString(0, end).toUTF8String(prefix);
    return prefix;
}

outside::ui::Binding<std::string> truncateBoundTextToLimit(std::size_t limit, outside::ui::Binding<std::string> text) {
    if (VXPrefixOfCharacters(text.get(), limit).size() < text.get().size()) {
        outside::dispatch::Queue::main()->async([limit, text] { text.set(VXPrefixOfCharacters(text.get(), limit)); });
    }
    return text;
}
