/*
 * Turns the text of an otpauth link into OTPAuthParameters, and such parameters back into a link.
 * Reading goes one way: length and scheme are checked, the rest is cut into type, label and query
 * while still percent-encoded, and the pieces are then decoded and checked, with the first failure
 * returned as an Error. Writing mirrors that order and leaves out values equal to the defaults in
 * OTPAuthParameters, so the reader fills them in again. Nothing is kept between calls; the helpers
 * work on the caller's text or on local copies.
 */
#include "Outside/Marrowin/OneTimeCodes/OTPAuthURL.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Marrowin/OneTimeCodes/Base32.h"
#include "Outside/Marrowin/OneTimeCodes/OneTimeCodeError.h"

namespace outside::marrowin {

namespace {

// Long enough for any real secret or label; keeps hostile input from costing much.
constexpr std::size_t kMaximumLinkLength = 8192;

Error notLink(std::string what) {
    return oneTimeCodeError(OneTimeCodeErrorCode::NotOTPAuthURL, "Not an otpauth link: " + what);
}

Error badParameter(std::string what) {
    return oneTimeCodeError(OneTimeCodeErrorCode::InvalidParameter, "Invalid otpauth parameter: " + what);
}

// Accepts plain digits and nothing else. The sign test comes first because from_chars takes a
// leading "-" for signed types, so "-0" would otherwise pass. Comparing `end` with the end of the
// text refuses trailing characters such as "6x", and a number too large for T arrives as an error
// in `ec`.
template <typename T>
std::optional<T> parseDecimal(std::string_view text) {
    T value{};
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Hyphens are dropped and case is ignored, so "sha-256" becomes "SHA256" and matches. The cast to
// unsigned char is required, since toupper is undefined for negative char values.
std::optional<OTPAlgorithm> parseAlgorithm(std::string_view name) {
    std::string compact;
    for (char c : name)
        if (c != '-') compact += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (compact == "SHA1") return OTPAlgorithm::SHA1;
    if (compact == "SHA256") return OTPAlgorithm::SHA256;
    if (compact == "SHA512") return OTPAlgorithm::SHA512;
    return std::nullopt;
}

struct QueryItem {
    std::string name;
    std::string value;
};

// Splits at "&" and "=" before decoding, so an encoded "%26" or "%3D" stays inside its value.
// Empty pairs, as in "a=1&&b=2", are skipped, and a name without "=" gets an empty value. One
// badly encoded item fails the whole query, even if its name is one the parser would ignore.
Result<std::vector<QueryItem>> splitQuery(std::string_view query) {
    std::vector<QueryItem> items;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        auto name = percentDecode(pair.substr(0, eq));
        auto value = percentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name || !value) return badParameter("a query item is not valid percent-encoding");
        items.push_back({std::move(*name), std::move(*value)});
    }
    return items;
}

// The pointer refers into `items`, so it holds only while that vector lives unchanged. Null means
// the item is absent, which callers can tell apart from an item with an empty value.
const std::string* firstItem(const std::vector<QueryItem>& items, std::string_view name) {
    for (const auto& item : items)
        if (outside::equalsIgnoringASCIICase(item.name, name)) return &item.value;
    return nullptr;
}

std::string trimmedSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

// A label part with the characters that would change the link's structure escaped; ":" too,
// because it separates issuer from account.
std::string encodeLabelPart(std::string_view part) {
    std::string out;
    for (char c : percentEncode(part, URLCharacterSet::PathSegment)) {
        if (c == ':') out += "%3A";
        else out += c;
    }
    return out;
}

}  // namespace

Result<OTPAuthParameters> parseOTPAuthURL(std::string_view text) {
    if (text.size() > kMaximumLinkLength) return notLink("the link is too long");
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return notLink("no scheme");
    const std::string_view scheme = text.substr(0, colon);
    if (!outside::equalsIgnoringASCIICase(scheme, "otpauth") && !outside::equalsIgnoringASCIICase(scheme, "zantic-otpauth"))
        return notLink("the scheme is not otpauth");
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return notLink("the type does not follow \"otpauth://\"");
    rest.remove_prefix(2);

    // Nothing after the query matters; a fragment is not part of the format.
    rest = rest.substr(0, rest.find('#'));
    // With the fragment already gone, a "?" inside it cannot be taken for the query. The slash is
    // looked for only ahead of the query, so one in a query value cannot end the type, and later
    // slashes stay in the label: "totp/a/b" gives the label "a/b".
    const auto questionMark = rest.find('?');
    const std::string_view query = questionMark == std::string_view::npos ? std::string_view() : rest.substr(questionMark + 1);
    const std::string_view beforeQuery = rest.substr(0, questionMark);
    const auto slash = beforeQuery.find('/');
    const std::string_view typeText = beforeQuery.substr(0, slash);
    const std::string_view rawLabel = slash == std::string_view::npos ? std::string_view() : beforeQuery.substr(slash + 1);

    OTPAuthParameters parameters;
    if (outside::equalsIgnoringASCIICase(typeText, "totp")) {
        parameters.type = OTPAuthParameters::Type::TOTP;
    } else if (outside::equalsIgnoringASCIICase(typeText, "hotp")) {
        parameters.type = OTPAuthParameters::Type::HOTP;
    } else {
        // The message quotes at most 16 bytes of the type, which keeps it short for a long link.
        return oneTimeCodeError(OneTimeCodeErrorCode::UnsupportedType,
                                "Unsupported otpauth type \"" + std::string(typeText.substr(0, 16)) + "\" (expected totp or hotp)");
    }

    // The separator is a literal ":" or, failing that, an encoded one; a name that holds a
    // colon of its own is written encoded next to a literal separator.
    std::size_t separator = rawLabel.find(':');
    std::size_t separatorLength = 1;
    // For "ACME%3Abob" the loop stops at i = 4 and the account begins 3 characters later, at
    // "bob". Writing the bound as i + 2 < size avoids the unsigned wrap that size - 2 would give
    // for a label shorter than two characters.
    if (separator == std::string_view::npos) {
        for (std::size_t i = 0; i + 2 < rawLabel.size(); ++i) {
            if (rawLabel[i] == '%' && rawLabel[i + 1] == '3' && (rawLabel[i + 2] == 'A' || rawLabel[i + 2] == 'a')) {
                separator = i;
                separatorLength = 3;
                break;
            }
        }
    }
    const bool hasIssuer = separator != std::string_view::npos;
    const std::string_view rawIssuer = hasIssuer ? rawLabel.substr(0, separator) : std::string_view();
    const std::string_view rawAccount = hasIssuer ? rawLabel.substr(separator + separatorLength) : rawLabel;
    if (separatorLength == 1 && rawAccount.find(':') != std::string_view::npos)
        return oneTimeCodeError(OneTimeCodeErrorCode::InvalidLabel, "The otpauth label holds more than one \":\"");
    // Decoding has to follow the split: in "A%3AB:bob" the issuer becomes "A:B", and decoding
    // first would make its colon look like the separator.
    auto issuerPart = percentDecode(rawIssuer);
    auto accountPart = percentDecode(rawAccount);
    if (!issuerPart || !accountPart)
        return oneTimeCodeError(OneTimeCodeErrorCode::InvalidLabel, "The otpauth label is not valid percent-encoding");
    if (issuerPart->find('\0') != std::string::npos || accountPart->find('\0') != std::string::npos)
        return oneTimeCodeError(OneTimeCodeErrorCode::InvalidLabel, "The otpauth label holds a NUL character");
    // Labels are text the store keeps and shows: bytes that are not UTF-8 could be neither.
    if (!outside::coding::isValidUTF8(*issuerPart) || !outside::coding::isValidUTF8(*accountPart))
        return oneTimeCodeError(OneTimeCodeErrorCode::InvalidLabel, "The otpauth label is not UTF-8 text");
    // With an encoded separator, a further encoded colon leaves the split ambiguous, so it is
    // refused. After a literal separator it is allowed: "ACME:a%3Ab" gives the account "a:b".
    if (separatorLength == 3 && accountPart->find(':') != std::string::npos)
        return oneTimeCodeError(OneTimeCodeErrorCode::InvalidLabel, "The otpauth label holds more than one \":\"");
    // Trimming works on decoded text, so "%20" at either end goes too. A part with nothing left
    // stays unset instead of becoming an empty string.
    if (const std::string labelIssuer = trimmedSpaces(*issuerPart); !labelIssuer.empty())
        parameters.labelIssuer = labelIssuer;
    if (const std::string account = trimmedSpaces(*accountPart); !account.empty()) parameters.accountName = account;

    auto items = splitQuery(query);
    if (!items) return std::move(items).error();

    const std::string* secret = firstItem(*items, "secret");
    if (secret == nullptr || secret->empty()) return oneTimeCodeError(OneTimeCodeErrorCode::MissingSecret, "The otpauth link has no secret");
    auto key = base32DecodeUserTyped(*secret);
    if (!key) return oneTimeCodeError(OneTimeCodeErrorCode::InvalidBase32, "The otpauth secret is not Base32");
    // A secret with some text in it can still decode to no bytes, so the key is tested again after
    // decoding.
    if (key->empty()) return oneTimeCodeError(OneTimeCodeErrorCode::MissingSecret, "The otpauth secret is empty");
    parameters.secret = std::move(*key);

    // An empty issuer parameter counts as absent and falls back to the label's issuer. An empty
    // algorithm, digits or period is refused instead.
    if (const std::string* issuer = firstItem(*items, "issuer"); issuer != nullptr && !issuer->empty()) {
        if (issuer->find('\0') != std::string::npos) return badParameter("the issuer holds a NUL character");
        if (!outside::coding::isValidUTF8(*issuer)) return badParameter("the issuer is not UTF-8 text");
        parameters.issuer = *issuer;
    }
    else
        parameters.issuer = parameters.labelIssuer;

    if (const std::string* algorithm = firstItem(*items, "algorithm")) {
        const auto parsed = parseAlgorithm(*algorithm);
        if (!parsed) return badParameter("algorithm must be SHA1, SHA256 or SHA512");
        parameters.algorithm = *parsed;
    }
    if (const std::string* digits = firstItem(*items, "digits")) {
        const auto parsed = parseDecimal<int>(*digits);
        if (!parsed || *parsed < kMinimumOTPDigits || *parsed > kMaximumOTPDigits)
            return badParameter("digits must be a number from " + std::to_string(kMinimumOTPDigits) + " to " +
                                std::to_string(kMaximumOTPDigits));
        parameters.digits = *parsed;
    }
    if (parameters.type == OTPAuthParameters::Type::TOTP) {
        if (const std::string* period = firstItem(*items, "period")) {
            const auto parsed = parseDecimal<std::int64_t>(*period);
            // The shift binds tighter than the comparison, so the largest period accepted is
            // 4294967296 seconds.
            if (!parsed || *parsed <= 0 || *parsed > std::int64_t{1} << 32)
                return badParameter("period must be a positive number of seconds");
            parameters.period = *parsed;
        }
    } else {
        // A period in a hotp link is never examined, just as a counter in a totp link is not.
        const std::string* counter = firstItem(*items, "counter");
        if (counter == nullptr) return badParameter("a hotp link needs a counter");
        const auto parsed = parseDecimal<std::uint64_t>(*counter);
        if (!parsed) return badParameter("counter must be a non-negative number");
        parameters.counter = *parsed;
    }
    return parameters;
}

Result<OTPAuthParameters> parseOTPAuthURL(const URL& url) {
    return parseOTPAuthURL(url.absoluteString());
}

std::optional<URL> makeOTPAuthURL(const OTPAuthParameters& parameters) {
    const bool timeBased = parameters.type == OTPAuthParameters::Type::TOTP;
    std::string label;
    // The separator is added after encoding and so stays literal: issuer "A:B" is written
    // "A%3AB:", which the parser splits at the right colon.
    if (parameters.issuer && !parameters.issuer->empty()) label = encodeLabelPart(*parameters.issuer) + ":";
    if (parameters.accountName) label += encodeLabelPart(*parameters.accountName);

    std::string text = timeBased ? "otpauth://totp/" : "otpauth://hotp/";
    text += label;
    text += "?secret=";
    std::string secret = base32Encode(parameters.secret);
    // Cuts at the first "=", which removes the padding; parsing tolerates its absence.
    secret.erase(std::find(secret.begin(), secret.end(), '='), secret.end());
    text += secret;
    if (parameters.issuer && !parameters.issuer->empty())
        text += "&issuer=" + percentEncode(*parameters.issuer, URLCharacterSet::QueryItem);
    // The values tested here and below must match the defaults in OTPAuthParameters, or an omitted
    // item would be read back differently.
    if (parameters.algorithm != OTPAlgorithm::SHA1) text += "&algorithm=" + std::string(otpAlgorithmName(parameters.algorithm));
    if (parameters.digits != 6) text += "&digits=" + std::to_string(parameters.digits);
    if (timeBased && parameters.period != 30) text += "&period=" + std::to_string(parameters.period);
    // The counter is written even when unset, as 0, because the parser refuses a hotp link without
    // one.
    if (!timeBased) text += "&counter=" + std::to_string(parameters.counter.value_or(0));
    return URL::parse(text);
}

}  // namespace outside::marrowin
