/*
 * Gives the For You classes their logs, localized texts, lazily made queues and a text search. The
 * localized texts fall back to English step by step, so a caller gets a usable string even when
 * the bundle or a translation fails. The search brings both texts to one comparable form and then
 * looks for a plain substring.
 */
#include "Panemoor/ForYou/_KRTForYouSupport.h"

#include <atomic>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedFormat.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace foryou {

const outside::log::Handle& startPageLog() {
    // Built once, on the first call, even when several threads make that call together.
    static const outside::log::Handle handle("com.zantic.Lumora", "StartPage");
    return handle;
}

const outside::log::Handle& intelligenceLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "Intelligence");
    return handle;
}

std::string localizedString(std::string_view key, std::string_view english) {
    auto bundle = outside::Bundle::named("Panemoor");
    return bundle ? bundle->localizedString(key, english, "ForYou") : std::string(english);
}

std::string localizedFormat(std::string_view key, std::string_view englishFormat, const std::string& argument) {
    // A translated format is data: filled without printf, and one that does not take one text
    // falls back to the English one.
    if (auto filled = outside::formatLocalized(localizedString(key, englishFormat), {outside::Value(argument)})) return *filled;
    auto english = outside::formatLocalized(englishFormat, {outside::Value(argument)});
    // The last resort, when even the English format cannot be filled, is the argument by itself.
    return english ? *english : argument;
}

namespace {

// Folds case, then, if asked, splits letters from their marks and drops the marks: "É" becomes
// "é", then "e" plus U+0301, then "e". If ICU fails, the case-folded text is used and diacritics
// still count.
icu::UnicodeString comparable(const std::string& text, bool ignoringDiacritics) {
    auto folded = icu::UnicodeString::fromUTF8(text).foldCase();
    if (!ignoringDiacritics) return folded;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return folded;
    auto decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status)) return folded;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        // Steps by whole code points: 2 units for a surrogate pair, otherwise 1.
        i += U16_LENGTH(c);
    }
    return bare;
}

}  // namespace

outside::dispatch::QueuePtr serialQueueEnsuringExistence(std::mutex& mutex, outside::dispatch::QueuePtr& slot, const char* label) {
    // Covers both the check and the assignment, so two first callers get the same queue.
    std::lock_guard lock(mutex);
    if (!slot) slot = outside::dispatch::Queue::makeSerial(label);
    return slot;
}

bool containsText(const std::string& text, const std::string& part, bool ignoringDiacritics) {
    if (part.empty()) return false;
    return comparable(text, ignoringDiacritics).indexOf(comparable(part, ignoringDiacritics)) >= 0;
}


}  // namespace foryou
