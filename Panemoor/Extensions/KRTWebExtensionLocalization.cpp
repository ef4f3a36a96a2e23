/*
 * Loads an extension's message files for up to three locales, merges them into one dictionary with
 * lowercased names, and uses it to fill in texts. Loading runs from the folder through the choice
 * of locales to the merge, where predefined messages come first and the more specific locale beats
 * the more general. A lookup by key fills named placeholders, then positional ones, then turns
 * "$$" into "$"; strings, arrays and dictionaries are localised by replacing each message
 * reference with such a lookup. Every substitution loop is bounded both in rounds and in text
 * size. An object can also be archived and restored, and the restored content is checked before an
 * object is made from it.
 */
#include "Panemoor/Extensions/KRTWebExtensionLocalization.h"

#include <fcntl.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"

using outside::Value;

namespace {

// Substitution rescans the text from the start after each replacement, so a message, value or
// placeholder that contains its own token would never end: the rescans stop after this many.
constexpr int kMaximumLocalizationRounds = 64;
// This is 4,194,304 bytes, and it applies to each messages file on its own, not to the three
// together.
constexpr std::size_t kMaximumMessagesFileBytes = 4 << 20;
// A replacement that holds its own token twice doubles the text each round: 64 rounds of that
// would outgrow any memory. A substitution that would make the text longer than this is not
// made, and the rounds stop with the text as it stands.
constexpr std::size_t kMaximumLocalizedStringBytes = 1 << 20;

// The cast is needed because std::isalnum is undefined for negative values, which the bytes of
// non-ASCII text can be where char is signed. "@" is accepted so that names such as "@@ui_locale"
// can be referenced.
bool isMessageNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@';
}

// Message and placeholder names are stored and looked up through this function, which is what
// makes them case-insensitive. It works byte by byte and keeps the length, and replacingAll relies
// on that.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Replaces every occurrence of `token` in `text`, comparing ASCII case-insensitively when asked;
// nothing when the result would be longer than kMaximumLocalizedStringBytes.
std::optional<std::string> replacingAll(const std::string& text, const std::string& token, const std::string& replacement, bool ignoreCase) {
    // An empty token would be found at every position without moving forward, so the loop below
    // would not end.
    if (token.empty()) return text;
    // The search runs on the lowercased copy while the output is taken from the original text.
    // Offsets fit both because lowercasing does not change the length.
    const std::string haystack = ignoreCase ? asciiLowercased(text) : text;
    const std::string needle = ignoreCase ? asciiLowercased(token) : token;
    std::string out;
    std::size_t from = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, from)) {
        out.append(text, from, at - from);
        out += replacement;
        // The search goes on behind the match in the old text, so a replacement that contains the
        // token is not expanded again within this call. That is left to the rounds of the callers.
        from = at + needle.size();
        // Testing inside the loop stops the growth early: the output passes the limit by at most
        // one piece before the call gives up. The tail is added after the loop and needs its own
        // test.
        if (out.size() > kMaximumLocalizedStringBytes) return std::nullopt;
    }
    out.append(text, from);
    if (out.size() > kMaximumLocalizedStringBytes) return std::nullopt;
    return out;
}

// The first "$name$" not directly after another "$": its token and name.
std::optional<std::pair<std::string, std::string>> firstNamedPlaceholder(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '$' || (i > 0 && text[i - 1] == '$')) continue;
        std::size_t j = i + 1;
        while (j < text.size() && isMessageNameCharacter(text[j])) ++j;
        // At least one name character is required between the two signs. In "Hi $user$!" i is 3
        // and j stops at 8, which gives the token "$user$" and the name "user".
        if (j > i + 1 && j < text.size() && text[j] == '$') return std::pair{text.substr(i, j - i + 1), text.substr(i + 1, j - i - 1)};
    }
    return std::nullopt;
}

// The first "$<digit>" not directly after another "$".
std::optional<std::string> firstPositionalPlaceholder(const std::string& text) {
    // Comparing i + 1 with the size keeps the look at the next character in range and also covers
    // an empty text, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '$' && (i == 0 || text[i - 1] != '$') && std::isdigit(static_cast<unsigned char>(text[i + 1])))
            return text.substr(i, 2);
    return std::nullopt;
}

// The first "__MSG_name__": the whole reference and the name (the longest name that is
// followed by "__", as a greedy match would take it).
std::optional<std::pair<std::string, std::string>> firstMessageReference(const std::string& text) {
    static constexpr std::string_view prefix = "__MSG_";
    // A prefix without a usable end is passed over, and the search resumes one character later, so
    // a later complete reference is still found.
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        std::size_t start = at + prefix.size(), end = start;
        while (end < text.size() && isMessageNameCharacter(text[end])) ++end;
        // Underscores are name characters, so the scan above has run over the closing "__" and
        // this loop walks back to find it. The bound start + 3 leaves room for one name character
        // and the two underscores. In "__MSG_a__b__" start is 6 and close is 12, so the name is
        // the four characters "a__b".
        for (std::size_t close = end; close >= start + 3; --close) {
            if (text[close - 1] == '_' && text[close - 2] == '_')
                return std::pair{text.substr(at, close - at), text.substr(start, close - 2 - start)};
        }
    }
    return std::nullopt;
}

// Gives nothing alike for a file that is absent, cannot be read, is not valid JSON or does not
// hold a dictionary at the top. Callers therefore treat a broken file as a locale without
// messages, and only the parse failure is logged as an error.
std::optional<Value::Dictionary> readMessagesFile(const outside::OwnedFd& folder, const std::filesystem::path& bundle, const std::string& code,
                                                  std::string_view extensionIdentifier) {
    // A locale the extension has no messages for is the usual case for two of the three looked
    // for: no error is made for it.
    auto bytes = outside::webengine::WebExtension::readFileInsideIfPresent(folder, bundle, "_locales/" + code + "/messages.json",
                                                                           kMaximumMessagesFileBytes);
    std::optional<Value::Dictionary> result;
    // Two tests are needed: the outer one for a read that succeeded, the inner one for a file that
    // was there.
    if (bytes && *bytes) {
        auto parsed = outside::json::decode(std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()));
        if (!parsed) lumora_webExtensionsLog().error("Could not parse localization dictionary: {}", {outside::log::Pub(parsed.error().localizedDescription())});
        else if (auto dictionary = parsed->asDictionary()) result = std::move(*dictionary);
    }
    if (!result)
        lumora_webExtensionsLog().debug("Could not find localization for {} in extension {}",
                                        {outside::log::Pub(code), outside::log::Priv(std::string(extensionIdentifier))});
    return result;
}

// Whether the locale is written right to left; ICU is asked once for a locale asked again next
// (every extension of a load asks for the user's).
bool isRightToLeftLocale(const std::optional<std::string>& locale) {
    // No locale counts as left to right.
    if (!locale) return false;
    // Each thread remembers its own last answer, so no lock is needed.
    thread_local std::optional<std::pair<std::string, bool>> last;
    if (!last || last->first != *locale) last.emplace(*locale, uloc_isRightToLeft(locale->c_str()) != 0);
    return last->second;
}

// The user's locale as "<language>_<region>" (or the language alone).
std::string currentUserLocale() {
    // Only the first preferred language counts, and "en" is used when there is none. The hyphen is
    // changed to an underscore because the folder names under "_locales" and the split in
    // initWithBundleFolder use it: "en-GB" becomes "en_GB".
    auto languages = outside::Bundle::preferredLanguages();
    std::string code = languages.empty() ? "en" : languages.front();
    std::replace(code.begin(), code.end(), '-', '_');
    return code;
}

}  // namespace

// With an empty default locale the folder is not opened and the descriptor is -1;
// initWithBundleFolder returns before it reads in that case. Otherwise the descriptor lives until
// that call has returned, so all reads are done while it is open.
std::shared_ptr<KRTWebExtensionLocalization> KRTWebExtensionLocalization::initWithBundleURL(const std::filesystem::path& bundleURL,
                                                                                           std::string_view defaultLocale,
                                                                                           const outside::UUID& uniqueIdentifier,
                                                                                           std::string_view extensionIdentifier,
                                                                                           std::optional<std::string> userLocale) {
    // The folder is opened once for every messages file read from it.
    const outside::OwnedFd folder(defaultLocale.empty() ? -1 : ::open(bundleURL.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return initWithBundleFolder(folder, bundleURL, defaultLocale, uniqueIdentifier, extensionIdentifier, std::move(userLocale));
}

std::shared_ptr<KRTWebExtensionLocalization> KRTWebExtensionLocalization::initWithBundleFolder(const outside::OwnedFd& folder,
                                                                                              const std::filesystem::path& bundleURL,
                                                                                              std::string_view defaultLocale,
                                                                                              const outside::UUID& uniqueIdentifier,
                                                                                              std::string_view extensionIdentifier,
                                                                                              std::optional<std::string> userLocale) {
    // Without a default locale no messages file is read, even if the user's language has one. The
    // result still answers for the predefined messages, with an empty "@@ui_locale" and left to
    // right as the direction.
    if (defaultLocale.empty()) {
        lumora_webExtensionsLog().debug("Not loading localization for extension {}. No default locale provided.",
                                        {outside::log::Priv(std::string(extensionIdentifier))});
        return initWithRegionalLocalization(std::nullopt, std::nullopt, std::nullopt, std::nullopt, uniqueIdentifier);
    }
    const std::string user = userLocale.value_or(currentUserLocale());
    // The split is at the first underscore: "en_GB" gives "en" and "GB", and "zh_Hant_TW" gives
    // "zh" and "Hant_TW". For "fr" the region is empty and the joined code would be "fr_", so each
    // use of it first tests that there is a region.
    const auto underscore = user.find('_');
    const std::string language = user.substr(0, underscore);
    const std::string region = underscore == std::string::npos ? "" : user.substr(underscore + 1);
    const std::string regional = language + "_" + region;
    const std::string defaultCode(defaultLocale);

    // The default locale is often the user's language too: its file is read once.
    // A file that stands for more than one of the three is read once and not copied: it takes
    // the first place it stands for, where a later place would add nothing to it.
    auto defaultMessages = readMessagesFile(folder, bundleURL, defaultCode, extensionIdentifier);
    // At most one of the two can be true: the language holds no underscore, while the regional
    // code with a region does.
    const bool languageIsDefault = language == defaultCode, regionalIsDefault = !region.empty() && regional == defaultCode;
    std::optional<Value::Dictionary> languageMessages, regionalMessages;
    if (!languageIsDefault) languageMessages = readMessagesFile(folder, bundleURL, language, extensionIdentifier);
    if (!region.empty() && !regionalIsDefault) regionalMessages = readMessagesFile(folder, bundleURL, regional, extensionIdentifier);

    // The most specific locale whose file was read names the localisation, even if that file has
    // few messages. It decides "@@ui_locale" and the writing direction. For the user "en_GB" with
    // only "en" present, it is "en".
    std::optional<std::string> best;
    if (regionalMessages || (regionalIsDefault && defaultMessages)) best = regional;
    else if (languageMessages || (languageIsDefault && defaultMessages)) best = language;
    else if (defaultMessages) best = defaultCode;
    // The default messages move into the regional place, the strongest one. With user and default
    // both "en_GB", the order is "en_GB", then "en", with nothing left for the third place.
    if (regionalIsDefault)
        return initWithRegionalLocalization(std::move(defaultMessages), std::move(languageMessages), std::nullopt, best, uniqueIdentifier);
    // Here the default file fills the language place. With user "en_GB" and default "en", the
    // regional texts win and "en" supplies the rest.
    if (languageIsDefault)
        return initWithRegionalLocalization(std::move(regionalMessages), std::move(defaultMessages), std::nullopt, best, uniqueIdentifier);
    return initWithRegionalLocalization(std::move(regionalMessages), std::move(languageMessages), std::move(defaultMessages), best,
                                        uniqueIdentifier);
}

std::shared_ptr<KRTWebExtensionLocalization> KRTWebExtensionLocalization::initWithRegionalLocalization(
    std::optional<Value::Dictionary> regional, std::optional<Value::Dictionary> language,
    std::optional<Value::Dictionary> defaultLocalization, std::optional<std::string> bestLocale,
    const outside::UUID& uniqueIdentifier) {
    // The first source to name a message wins: predefined messages cannot be overridden, and
    // the regional text wins over the language's and the default's. A message that wins moves
    // in; one that loses stays behind.
    Value::Dictionary dictionary = _predefinedMessagesForLocale(bestLocale, uniqueIdentifier);
    // The order of this list is the order of precedence, since try_emplace leaves an existing
    // entry alone. If the regional file has "Greeting" and the default one "greeting", both become
    // "greeting" and the regional text stays.
    for (auto* source : {&regional, &language, &defaultLocalization}) {
        if (!*source) continue;
        for (auto& [name, entry] : **source) dictionary.try_emplace(asciiLowercased(name), std::move(entry));
    }
    return std::make_shared<KRTWebExtensionLocalization>(std::move(dictionary), std::move(bestLocale), uniqueIdentifier);
}

Value::Dictionary KRTWebExtensionLocalization::_predefinedMessagesForLocale(const std::optional<std::string>& locale,
                                                                           const outside::UUID& uniqueIdentifier) {
    const bool rightToLeft = isRightToLeftLocale(locale);
    // Built in place: a braced list would copy every entry once more.
    Value::Dictionary messages;
    // Each predefined message gets the same shape as an entry of a messages file, a dictionary
    // with "message", so that lookup needs no special case. The names must be lowercase, because
    // localizedStringForKey lowercases the key it looks for.
    auto add = [&](std::string_view name, std::string text) {
        Value::Dictionary entry;
        entry.emplace("message", Value(std::move(text)));
        messages.emplace(name, Value(std::move(entry)));
    };
    add("@@ui_locale", locale.value_or(""));
    add("@@extension_id", uniqueIdentifier.uuidString());
    add("@@bidi_dir", rightToLeft ? "rtl" : "ltr");
    add("@@bidi_reversed_dir", rightToLeft ? "ltr" : "rtl");
    add("@@bidi_start_edge", rightToLeft ? "right" : "left");
    add("@@bidi_end_edge", rightToLeft ? "left" : "right");
    return messages;
}

// The keys of `placeholders` must be lowercase already, as localizedStringForKey makes them. Each
// round takes the first placeholder and replaces all its occurrences in any case, then searches
// from the start again, so content that itself holds a named placeholder is expanded too.
std::string KRTWebExtensionLocalization::_stringByReplacingNamedPlaceholdersInString(std::string text,
                                                                                    const Value::Dictionary& placeholders) {
    for (int round = 0; round < kMaximumLocalizationRounds; ++round) {
        auto found = firstNamedPlaceholder(text);
        if (!found) break;
        // A placeholder that is not defined, or has no string as its content, is replaced by
        // nothing. This also lets the loop move on to the next one.
        std::string replacement;
        if (auto it = placeholders.find(asciiLowercased(found->second)); it != placeholders.end())
            if (auto content = it->second.find("content"); content && content->asString()) replacement = *content->asString();
        auto replaced = replacingAll(text, found->first, replacement, true);
        // When the replacement would make the text too long, the token stays in the text. Going on
        // would only find the same token again.
        if (!replaced) break;
        text = std::move(*replaced);
    }
    return text;
}

std::string KRTWebExtensionLocalization::_stringByReplacingPositionalPlaceholdersInString(std::string text,
                                                                                         const std::vector<std::string>& values) {
    for (int round = 0; round < kMaximumLocalizationRounds; ++round) {
        auto token = firstPositionalPlaceholder(text);
        if (!token) break;
        // Only one digit belongs to a token, so "$12" is the first value followed by "2".
        const int digit = (*token)[1] - '0';
        // Values count from 1, so "$1" takes values[0]. "$0" and a digit beyond the number of
        // values give an empty text: with two values, "$3" disappears.
        const std::string replacement = digit >= 1 && static_cast<std::size_t>(digit) <= values.size() ? values[digit - 1] : "";
        auto replaced = replacingAll(text, *token, replacement, false);
        if (!replaced) break;
        text = std::move(*replaced);
    }
    return text;
}

std::optional<std::string> KRTWebExtensionLocalization::localizedStringForKey(std::string_view key,
                                                                              const std::optional<std::vector<std::string>>& placeholders) const {
    // A positional token has a single digit from 1 to 9, so a tenth value could not be addressed.
    // This is the one case that gives nothing; a missing message gives an empty string.
    if (placeholders && placeholders->size() > 9) return std::nullopt;
    if (!dictionary_) return std::string();
    auto it = dictionary_->find(asciiLowercased(key));
    if (it == dictionary_->end()) return std::string();
    auto message = it->second.find("message");
    // An entry whose message is missing, empty or not a string is treated like an unknown key.
    if (!message || !message->asString() || message->asString()->empty()) return std::string();
    Value::Dictionary table;
    // The names are lowercased into a table of their own because the shared dictionary is const
    // and keeps them as the file wrote them. Of two names that differ only in case, the first one
    // met is kept.
    if (auto named = it->second.find("placeholders"); named && named->asDictionary())
        for (const auto& [name, value] : *named->asDictionary()) table.emplace(asciiLowercased(name), value);
    // Named placeholders must go first, because their content often holds a positional one. With
    // "Hello $USER$", the content "$1" for "user" and the value "world", the text becomes "Hello
    // $1" and then "Hello world".
    std::string text = _stringByReplacingNamedPlaceholdersInString(*message->asString(), table);
    text = _stringByReplacingPositionalPlaceholdersInString(std::move(text), placeholders.value_or(std::vector<std::string>{}));
    // This has to be the last step. "$$5" passes both searches untouched and becomes "$5" here;
    // done earlier, it would be taken for a positional placeholder.
    return replacingAll(text, "$$", "$", false).value_or(text);  // never longer: it only shortens
}

std::string KRTWebExtensionLocalization::localizedStringForString(std::string_view input) const {
    std::string text(input);
    for (int round = 0; round < kMaximumLocalizationRounds; ++round) {
        auto found = firstMessageReference(text);
        if (!found) break;
        // The lookup passes no values, so positional placeholders in the message become empty, and
        // the result is always present. An unknown name gives an empty string, which removes the
        // reference from the text.
        auto replaced = replacingAll(text, found->first, localizedStringForKey(found->second).value_or(""), false);
        if (!replaced) break;
        // The next round searches the new text from its start, so a message that refers to another
        // message is expanded as well. One that refers to itself ends at the round or size limit.
        text = std::move(*replaced);
    }
    return text;
}

// Calls itself for nested arrays and localizedDictionaryForDictionary for dictionaries, which in
// turn calls this for arrays. The number and order of elements stay the same, and values of other
// kinds are copied unchanged.
Value::Array KRTWebExtensionLocalization::_localizedArrayForArray(const Value::Array& array) const {
    Value::Array out;
    out.reserve(array.size());
    for (const auto& element : array) {
        if (auto s = element.asString()) out.emplace_back(localizedStringForString(*s));
        else if (auto a = element.asArray()) out.emplace_back(_localizedArrayForArray(*a));
        else if (auto d = element.asDictionary()) out.emplace_back(localizedDictionaryForDictionary(*d));
        else out.push_back(element);
    }
    return out;
}

Value::Dictionary KRTWebExtensionLocalization::localizedDictionaryForDictionary(const Value::Dictionary& dictionary) const {
    // Without messages the input comes back as it is, references included.
    // localizedStringForString has no such test and would replace them with empty text.
    if (!dictionary_) return dictionary;
    Value::Dictionary out;
    // Only values are localised. Keys are copied as they are, even if one holds a message
    // reference.
    for (const auto& [key, element] : dictionary) {
        if (auto s = element.asString()) out.emplace(key, localizedStringForString(*s));
        else if (auto a = element.asArray()) out.emplace(key, _localizedArrayForArray(*a));
        else if (auto d = element.asDictionary()) out.emplace(key, localizedDictionaryForDictionary(*d));
        else out.emplace(key, element);
    }
    return out;
}

void KRTWebExtensionLocalization::registerForCoding() {
    // The static local makes the registration run once however often this is called, and its
    // initialisation is thread-safe.
    static const bool registered = [] {
        // The name must equal the one archiveClassName returns, so that an archived object is
        // matched with this decoder.
        outside::KeyedArchive::registerClass("KRTWebExtensionLocalization",
                                             [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> { return initWithCoder(coder); });
        return true;
    }();
    (void)registered;
}

void KRTWebExtensionLocalization::encodeWithCoder(outside::KeyedArchiver& coder) const {
    // A missing dictionary or locale is not written at all, so that decoding can tell it from an
    // empty one.
    if (dictionary_) coder.encodeValue("localizationDictionary", Value(*dictionary_));
    if (localeString_) {
        // The same identifier goes under both keys; initWithCoder reads the first and falls back
        // to the second.
        coder.encodeString("localeString", *localeString_);
        coder.encodeString("locale", *localeString_);
    }
    coder.encodeString("uniqueIdentifier", uniqueIdentifier_.uuidString());
}

namespace {

// Messages hold dictionaries, arrays and strings, nothing else.
bool onlyMessageValues(const Value& value) {
    // The check goes down through all levels, so one number, boolean or null anywhere makes it
    // fail. Empty arrays and dictionaries pass.
    if (value.asString()) return true;
    if (const auto* array = value.asArray()) return std::all_of(array->begin(), array->end(), onlyMessageValues);
    if (const auto* dictionary = value.asDictionary())
        return std::all_of(dictionary->begin(), dictionary->end(), [](const auto& entry) { return onlyMessageValues(entry.second); });
    return false;
}

}  // namespace

std::shared_ptr<KRTWebExtensionLocalization> KRTWebExtensionLocalization::initWithCoder(outside::KeyedUnarchiver& coder) {
    auto identifier = coder.decodeString("uniqueIdentifier");
    auto id = identifier ? outside::UUID::fromString(*identifier) : std::nullopt;
    // The identifier is the one required part. If it is missing or is not a UUID, the coder is
    // given an error and no object is made.
    if (!id) {
        coder.failWithError(outside::Error("KRTWebExtensionLocalization", 1));
        return nullptr;
    }
    std::optional<Value::Dictionary> dictionary;
    // An archive without the dictionary is valid and gives an object without messages. One that
    // has the key but holds something else under it is refused, which is why presence is tested
    // apart from the value.
    if (coder.containsValueForKey("localizationDictionary")) {
        auto value = coder.decodeValue("localizationDictionary");
        if (!value || !value->asDictionary() || !onlyMessageValues(*value)) {
            coder.failWithError(outside::Error("KRTWebExtensionLocalization", 2));
            return nullptr;
        }
        dictionary = *value->asDictionary();
    }
    auto locale = coder.decodeString("localeString");
    if (!locale) locale = coder.decodeString("locale");
    // Covers an error the coder has recorded during the reads above, such as that of the locale,
    // whose absence is otherwise accepted.
    if (coder.error()) return nullptr;
    return std::make_shared<KRTWebExtensionLocalization>(std::move(dictionary), std::move(locale), *id);
}
