/*
 * Makes time-based one-time codes by counting whole periods since a start date and passing that
 * count to hotpCode(). Every way in, whether key bytes, an otpauth link or typed text, ends in
 * fromKeyData(), the one place that checks the values and builds the State. Once a factory has
 * returned, the State is only read, so the methods need no lock. The from… factories report why
 * they failed, while the init… ones turn any failure into nullopt.
 */
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/Base32.h"
#include "Outside/Marrowin/OneTimeCodes/OTPAuthURL.h"
#include "Outside/Marrowin/OneTimeCodes/OneTimeCodeError.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using outside::Data;
using outside::Date;
using outside::Error;
using outside::Result;
using outside::URL;
using outside::marrowin::OneTimeCodeErrorCode;
using outside::marrowin::oneTimeCodeError;
using outside::marrowin::OTPAlgorithm;

// Everything a generator knows, held through a shared pointer to const. The defaults below are
// placeholders that fromKeyData() overwrites once its checks have passed.
struct KRTTOTPGenerator::State {
    Data keyData;
    Date initialDate;
    std::int64_t period = kDefaultCodeGenerationPeriod;
    int digits = static_cast<int>(kDefaultNumberOfDigits);
    OTPAlgorithm algorithm = OTPAlgorithm::SHA1;
    std::optional<std::string> issuer;
    std::optional<std::string> accountName;
    std::optional<URL> originalURL;
    // The label's own issuer when a link gave one that differs from `issuer`; a service hint.
    std::optional<std::string> labelIssuer;

    // Runs when the last holder of the State lets go, and overwrites the key before its memory is
    // released.
    ~State() { outside::crypto::secureWipe(keyData.data(), keyData.size()); }
};

namespace {

// Returns a view into the caller's text, not a copy. The cast matters because std::isspace is
// undefined for negative char values.
std::string_view trimmedWhitespace(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool startsWithOTPAuthScheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(text.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "otpauth" || scheme == "zantic-otpauth";
}

}  // namespace

KRTTOTPGenerator::KRTTOTPGenerator(std::shared_ptr<const State> state) : state_(std::move(state)) {}

Result<KRTTOTPGenerator> KRTTOTPGenerator::fromKeyData(Data keyData, Date initialDate, std::int64_t codeGenerationPeriod,
                                                       std::int64_t numberOfDigits, std::int64_t algorithm,
                                                       std::optional<std::string> issuer,
                                                       std::optional<std::string> accountName,
                                                       std::optional<URL> originalURL) {
    if (keyData.empty()) return oneTimeCodeError(OneTimeCodeErrorCode::MissingSecret, "The key is empty");
    // The period is a divisor in codeForDate() and startDateOfIntervalContainingDate(), so zero
    // must not get past this point.
    if (codeGenerationPeriod <= 0)
        return oneTimeCodeError(OneTimeCodeErrorCode::InvalidParameter, "The period must be a positive number of seconds");
    // Checked on the 64-bit value, before it is narrowed to int below.
    if (numberOfDigits < outside::marrowin::kMinimumOTPDigits || numberOfDigits > outside::marrowin::kMaximumOTPDigits)
        return oneTimeCodeError(OneTimeCodeErrorCode::InvalidParameter,
                                "The number of digits must lie between " + std::to_string(outside::marrowin::kMinimumOTPDigits) +
                                    " and " + std::to_string(outside::marrowin::kMaximumOTPDigits));
    const auto otpAlgorithm = outside::marrowin::otpAlgorithmFromCode(algorithm);
    if (!otpAlgorithm)
        return oneTimeCodeError(OneTimeCodeErrorCode::InvalidParameter, "Unknown algorithm code " + std::to_string(algorithm));
    // An infinite or NaN start would make every elapsed time meaningless.
    if (!std::isfinite(initialDate.secondsSinceReferenceDate))
        return oneTimeCodeError(OneTimeCodeErrorCode::InvalidParameter, "The initial date is not a finite time");

    auto state = std::make_shared<State>();
    state->keyData = std::move(keyData);
    state->initialDate = initialDate;
    state->period = codeGenerationPeriod;
    state->digits = static_cast<int>(numberOfDigits);
    state->algorithm = *otpAlgorithm;
    // An empty name is stored as absent, so a generator made with "" equals one made with no name,
    // and readers need to test only for presence.
    if (issuer && !issuer->empty()) state->issuer = std::move(issuer);
    if (accountName && !accountName->empty()) state->accountName = std::move(accountName);
    state->originalURL = std::move(originalURL);
    return KRTTOTPGenerator(std::move(state));
}

std::optional<KRTTOTPGenerator> KRTTOTPGenerator::initWithKeyData(Data keyData, Date initialDate,
                                                                  std::int64_t codeGenerationPeriod,
                                                                  std::int64_t numberOfDigits, std::int64_t algorithm,
                                                                  std::optional<std::string> issuer,
                                                                  std::optional<std::string> accountName,
                                                                  std::optional<URL> originalURL) {
    auto made = fromKeyData(std::move(keyData), initialDate, codeGenerationPeriod, numberOfDigits, algorithm,
                            std::move(issuer), std::move(accountName), std::move(originalURL));
    // The reason is dropped here; fromKeyData() is the one that carries it.
    if (!made) return std::nullopt;
    return std::move(*made);
}

Result<KRTTOTPGenerator> KRTTOTPGenerator::fromOTPAuthURL(std::string_view text) {
    auto parameters = outside::marrowin::parseOTPAuthURL(text);
    if (!parameters) return std::move(parameters).error();
    // A counter-based link has no clock to derive its count from, so it is refused even when
    // otherwise well formed.
    if (parameters->type != outside::marrowin::OTPAuthParameters::Type::TOTP)
        return oneTimeCodeError(OneTimeCodeErrorCode::UnsupportedType,
                                "Counter-based (hotp) links cannot make a time-based code generator");
    // Codes are counted from the Unix epoch, as is standard for otpauth links, which have no field
    // for a start date. Only the secret is moved out; the issuer is copied because it is compared
    // again below.
    auto made = fromKeyData(std::move(parameters->secret), Date::fromUnixSeconds(0), parameters->period,
                            parameters->digits, static_cast<std::int64_t>(parameters->algorithm), parameters->issuer,
                            parameters->accountName, URL::parse(text));
    if (!made) return made;
    // A label issuer "Shop" beside an issuer "Shop Group" is kept as a second hint; an equal one
    // would add nothing.
    if (parameters->labelIssuer && parameters->labelIssuer != parameters->issuer)
        // The generator was made just now and nothing else holds its state yet.
        std::const_pointer_cast<State>(made->state_)->labelIssuer = parameters->labelIssuer;
    return made;
}

Result<KRTTOTPGenerator> KRTTOTPGenerator::fromOTPAuthURL(const URL& url) {
    return fromOTPAuthURL(url.absoluteString());
}

std::optional<KRTTOTPGenerator> KRTTOTPGenerator::initWithOTPAuthURL(const URL& url) {
    auto made = fromOTPAuthURL(url);
    if (!made) return std::nullopt;
    return std::move(*made);
}

Result<KRTTOTPGenerator> KRTTOTPGenerator::fromUserProvidedString(std::string_view text) {
    // Trimmed first, since leading white space would otherwise become part of the scheme and a
    // pasted link would not be recognised.
    text = trimmedWhitespace(text);
    if (startsWithOTPAuthScheme(text)) return fromOTPAuthURL(text);
    auto key = outside::marrowin::base32DecodeUserTyped(text);
    if (!key) return std::move(key).error();
    // The decoder accepts very short text, so a stray word made of alphabet letters could pass as
    // a key without this limit. Links and initWithBase32EncodedKey() do not apply it.
    if (key->size() < kMinimumUserTypedKeyLength)
        return oneTimeCodeError(OneTimeCodeErrorCode::MissingSecret, "The setup key is too short to be a real key");
    return fromKeyData(std::move(*key), Date::fromUnixSeconds(0), kDefaultCodeGenerationPeriod, kDefaultNumberOfDigits,
                       static_cast<std::int64_t>(OTPAlgorithm::SHA1), std::nullopt, std::nullopt, std::nullopt);
}

std::optional<KRTTOTPGenerator> KRTTOTPGenerator::initWithUserProvidedString(std::string_view text) {
    auto made = fromUserProvidedString(text);
    if (!made) return std::nullopt;
    return std::move(*made);
}

// Takes a key of any length except none: empty text decodes to no bytes, which fromKeyData()
// refuses.
std::optional<KRTTOTPGenerator> KRTTOTPGenerator::initWithBase32EncodedKey(std::string_view key) {
    auto data = keyDataForBase32EncodedString(key);
    if (!data) return std::nullopt;
    return initWithKeyData(std::move(*data), Date::fromUnixSeconds(0), kDefaultCodeGenerationPeriod,
                           kDefaultNumberOfDigits, static_cast<std::int64_t>(OTPAlgorithm::SHA1), std::nullopt,
                           std::nullopt, std::nullopt);
}

std::string KRTTOTPGenerator::base32EncodedStringForKeyData(std::span<const std::uint8_t> keyData) {
    std::string text = outside::marrowin::base32Encode(keyData);
    // "=" is not in the alphabet and appears only at the end, so everything from the first one on
    // is padding. The single byte 102 encodes as "MY======" and comes out as "MY".
    text.erase(std::find(text.begin(), text.end(), '='), text.end());
    return text;
}

std::optional<Data> KRTTOTPGenerator::keyDataForBase32EncodedString(std::string_view text) {
    // The tolerant decoder accepts missing padding, so it reads back what
    // base32EncodedStringForKeyData() wrote. Empty text gives an empty key, not nullopt.
    auto key = outside::marrowin::base32DecodeUserTyped(trimmedWhitespace(text));
    if (!key) return std::nullopt;
    return std::move(*key);
}

// The accessors that return references point into the shared State, so the result must not outlive
// the last generator holding it.
const Data& KRTTOTPGenerator::keyData() const { return state_->keyData; }
Date KRTTOTPGenerator::initialDate() const { return state_->initialDate; }
std::int64_t KRTTOTPGenerator::codeGenerationPeriod() const { return state_->period; }
std::int64_t KRTTOTPGenerator::numberOfDigitsInCode() const { return state_->digits; }
std::int64_t KRTTOTPGenerator::algorithm() const { return static_cast<std::int64_t>(state_->algorithm); }
OTPAlgorithm KRTTOTPGenerator::otpAlgorithm() const { return state_->algorithm; }
const std::optional<std::string>& KRTTOTPGenerator::issuer() const { return state_->issuer; }
const std::optional<std::string>& KRTTOTPGenerator::accountName() const { return state_->accountName; }
const std::optional<URL>& KRTTOTPGenerator::originalURL() const { return state_->originalURL; }

std::optional<std::string> KRTTOTPGenerator::codeForDate(Date date) const {
    const double elapsed = date.secondsSince(state_->initialDate);
    // Not finite, before the start, or beyond what a 64-bit counter holds: no code.
    if (!(elapsed >= 0) || elapsed >= 1.8e19) return std::nullopt;
    // With a period of 30, second 59 after the start gives counter 1 and second 60 gives counter
    // 2.
    const auto counter = static_cast<std::uint64_t>(std::floor(elapsed / static_cast<double>(state_->period)));
    return outside::marrowin::hotpCode(state_->algorithm, state_->keyData, counter, state_->digits);
}

Date KRTTOTPGenerator::startDateOfIntervalContainingDate(Date date) const {
    const double period = static_cast<double>(state_->period);
    // Rounds down, not toward zero, so dates before the start also get the interval that contains
    // them: 10 seconds before the start with a period of 30 gives -1, an interval beginning 30
    // seconds before it. codeForDate() still gives no code there.
    const double intervals = std::floor(date.secondsSince(state_->initialDate) / period);
    return state_->initialDate.addingSeconds(intervals * period);
}

std::optional<std::string> KRTTOTPGenerator::currentCode() const {
    return codeForDate(outside::dispatch::wallNow());
}

double KRTTOTPGenerator::timeRemainingInCurrentInterval() const {
    // The clock is read once and used for both the interval and the remainder; two readings could
    // fall on either side of a boundary. At second 59 with a period of 30 the interval ends at 60
    // and 1 second is left, while at second 60 a full 30 are left.
    const Date now = outside::dispatch::wallNow();
    const Date end = startDateOfIntervalContainingDate(now).addingSeconds(static_cast<double>(state_->period));
    return end.secondsSince(now);
}

std::string KRTTOTPGenerator::countdownStringForSecondsRemaining(std::int64_t secondsRemaining) {
    // Negative input is shown as zero; without the clamp the unsigned cast would turn it into a
    // huge count.
    const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(secondsRemaining, 0));
    // Without a translated plural form, English is used, with the singular for exactly 1.
    std::string format = KRTLookUpLocalizedPluralString("%lu seconds remaining", count, KRTLibraryHandle::marrowin())
                             .value_or(count == 1 ? "%lu second remaining" : "%lu seconds remaining");
    // A translation without the count's placeholder is shown as it stands.
    if (const auto at = format.find("%lu"); at != std::string::npos) format.replace(at, 3, std::to_string(count));
    return format;
}

std::optional<URL> KRTTOTPGenerator::exportableURL() const {
    // A link cannot carry another start date, so exporting such a generator would give one that
    // makes different codes.
    if (state_->initialDate != Date::fromUnixSeconds(0)) return std::nullopt;
    outside::marrowin::OTPAuthParameters parameters;
    parameters.secret = state_->keyData;
    parameters.issuer = state_->issuer;
    parameters.accountName = state_->accountName;
    parameters.algorithm = state_->algorithm;
    parameters.digits = state_->digits;
    parameters.period = state_->period;
    auto url = outside::marrowin::makeOTPAuthURL(parameters);
    // `parameters` holds its own copy of the key, which the State's destructor does not reach, so
    // it is wiped here once the link is made.
    outside::crypto::secureWipe(parameters.secret.data(), parameters.secret.size());
    return url;
}

// The issuer comes first and the label's differing issuer second. With neither, the result is
// nullopt and not an empty list.
std::optional<std::vector<std::string>> KRTTOTPGenerator::heuristicallyDeterminedServiceNameHints() const {
    std::vector<std::string> hints;
    if (state_->issuer) hints.push_back(*state_->issuer);
    if (state_->labelIssuer && state_->labelIssuer != state_->issuer) hints.push_back(*state_->labelIssuer);
    if (hints.empty()) return std::nullopt;
    return hints;
}

// Names the issuer and account but leaves out the key, and also the original link, because that
// contains the key.
std::string KRTTOTPGenerator::description() const {
    std::string text = "<KRTTOTPGenerator";
    if (state_->issuer) text += " issuer=\"" + *state_->issuer + "\"";
    if (state_->accountName) text += " account=\"" + *state_->accountName + "\"";
    text += " digits=" + std::to_string(state_->digits) + " period=" + std::to_string(state_->period) +
            " algorithm=" + std::string(outside::marrowin::otpAlgorithmName(state_->algorithm)) + ">";
    return text;
}

bool operator==(const KRTTOTPGenerator& a, const KRTTOTPGenerator& b) {
    const auto& x = *a.state_;
    const auto& y = *b.state_;
    // Generators sharing one State are equal without looking further. The original link and label
    // issuer are not compared: an export does not pass them on, and a generator read back from its
    // own export should still equal its source. The key comes last, in constant time, so the
    // comparison's duration does not tell how many leading bytes match.
    return &x == &y ||
           (x.initialDate == y.initialDate && x.period == y.period && x.digits == y.digits &&
            x.algorithm == y.algorithm && x.issuer == y.issuer && x.accountName == y.accountName &&
            outside::crypto::constantTimeEqual(x.keyData, y.keyData));
}

std::size_t KRTTOTPGenerator::hash() const {
    // The key is left out on purpose: a hash must not become a cheap oracle for the secret,
    // and the other fields separate real generators well enough.
    std::size_t seed = std::hash<double>{}(state_->initialDate.secondsSinceReferenceDate);
    // Each step depends on the seed so far, so the same values in another order give another hash.
    // Only what operator== compares may be mixed in, or equal generators could hash differently.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::int64_t>{}(state_->period));
    mix(std::hash<int>{}(state_->digits));
    mix(std::hash<std::int64_t>{}(static_cast<std::int64_t>(state_->algorithm)));
    // An absent name hashes like an empty one, which costs nothing because fromKeyData() never
    // stores an empty name.
    mix(std::hash<std::string>{}(state_->issuer.value_or("")));
    mix(std::hash<std::string>{}(state_->accountName.value_or("")));
    // Only the key's length goes in. Two generators that differ just in the bytes of equally long
    // keys share a hash, and operator== tells them apart.
    mix(state_->keyData.size());
    return seed;
}
