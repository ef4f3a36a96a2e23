/*
 * Converts one-time-code sources to and from their names, and collects them from free text or from
 * AutoFill's provenance bits. Both collectors return a set, since one text or provenance value can
 * name several sources, and an empty set when none is recognised.
 */
#include "Panemoor/AutomaticPasswordChange/OneTimeCodeSource.h"

#include <array>
#include <utility>

#include "Outside/Base/AsciiCase.h"

namespace {

// Serves both directions of the conversion, so a new enumerator needs a row here and a larger
// array size.
constexpr std::array<std::pair<OneTimeCodeSource, std::string_view>, 4> kOneTimeCodeSourceRawValues{{
    {OneTimeCodeSource::textMessage, "textMessage"},
    {OneTimeCodeSource::mail, "mail"},
    {OneTimeCodeSource::thirdParty, "thirdParty"},
    {OneTimeCodeSource::totp, "totp"},
}};

struct OneTimeCodeSourceMentionRow {
    OneTimeCodeSource source;
    std::initializer_list<std::string_view> words;
};

}  // namespace

// The view points at a string literal and stays valid. A value without a row gives an empty view.
std::string_view rawValue(OneTimeCodeSource source) {
    for (const auto& [candidate, raw] : kOneTimeCodeSourceRawValues)
        if (candidate == source) return raw;
    return {};
}

// The match is exact and case-sensitive: "mail" is found, "Mail" is not.
std::optional<OneTimeCodeSource> oneTimeCodeSourceFromRawValue(std::string_view raw) {
    for (const auto& [source, candidate] : kOneTimeCodeSourceRawValues)
        if (candidate == raw) return source;
    return std::nullopt;
}

std::set<OneTimeCodeSource> oneTimeCodeSources(std::string_view mentionedIn) {
    // Words are in lower case because the text is lowered before the search. They match inside
    // longer words, so "Sent by SMS or email" gives textMessage and mail.
    static const OneTimeCodeSourceMentionRow rows[] = {
        {OneTimeCodeSource::textMessage, {"text message", "sms", "chirpline", "rcs", "phone"}},
        {OneTimeCodeSource::mail, {"mail"}},
        {OneTimeCodeSource::totp, {"totp", "authenticator"}},
        {OneTimeCodeSource::thirdParty, {"third-party", "third party"}},
    };
    const std::string text = outside::asciiLowercase(mentionedIn);
    std::set<OneTimeCodeSource> sources;
    for (const auto& row : rows)
        for (auto word : row.words)
            if (text.find(word) != std::string::npos) {
                sources.insert(row.source);
                // Leaves only this row's words; the remaining rows are still tried, which is how
                // several sources can be found.
                break;
            }
    return sources;
}

// The bits are tested independently and can add up. No bit is mapped to thirdParty, so that source
// can come only from text or a raw name.
std::set<OneTimeCodeSource> oneTimeCodeSources(KRTAutoFillOneTimeCodeProvenance fromProvenance) {
    std::set<OneTimeCodeSource> sources;
    if (fromProvenance.rawValue & KRTAutoFillOneTimeCodeProvenance::mail) sources.insert(OneTimeCodeSource::mail);
    if (fromProvenance.rawValue & KRTAutoFillOneTimeCodeProvenance::textMessage) sources.insert(OneTimeCodeSource::textMessage);
    if (fromProvenance.rawValue & KRTAutoFillOneTimeCodeProvenance::verificationCodeGenerator) sources.insert(OneTimeCodeSource::totp);
    return sources;
}
