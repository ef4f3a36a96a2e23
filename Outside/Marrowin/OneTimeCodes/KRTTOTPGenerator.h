// A time-based one-time-code generator (RFC 6238): a secret key and the parameters that turn
// the time into a code (start date, period, digits, hash algorithm), with the issuer and
// account name it was set up for. Saved accounts carry these; the verification-code views read
// the current code and the interval it belongs to.
//
// Made from key bytes and parameters, from an otpauth link, from text a person typed (a
// Base32 key or a link) or from a Base32 key. Each maker has two forms: the one named after
// the system's initializer answers nothing when it cannot make a generator; the `from...`
// form says why. The present time is read through the dispatch clock, so tests drive it.
//
// An immutable value: copies share one key buffer (wiped when the last copy goes) and may be
// used from any thread. Equal when key, start date, period, digits, algorithm, issuer and
// account name are equal; the original link takes no part. Descriptions never hold the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/OneTimeCodes/OneTimePassword.h"

class KRTTOTPGenerator {
public:
    static constexpr std::int64_t kDefaultCodeGenerationPeriod = 30;
    static constexpr std::int64_t kDefaultNumberOfDigits = 6;
    // A typed key shorter than this is far more likely a typing slip than a real key.
    static constexpr std::size_t kMinimumUserTypedKeyLength = 10;

    // `algorithm` is an algorithm code (0 SHA-1, 1 SHA-256, 2 SHA-512). Nothing for an empty
    // key, a period that is not positive, digits outside 5...10 or an unknown algorithm code.
    static std::optional<KRTTOTPGenerator> initWithKeyData(outside::Data keyData, outside::Date initialDate,
                                                           std::int64_t codeGenerationPeriod,
                                                           std::int64_t numberOfDigits, std::int64_t algorithm,
                                                           std::optional<std::string> issuer,
                                                           std::optional<std::string> accountName,
                                                           std::optional<outside::URL> originalURL);
    static outside::Result<KRTTOTPGenerator> fromKeyData(outside::Data keyData, outside::Date initialDate,
                                                         std::int64_t codeGenerationPeriod, std::int64_t numberOfDigits,
                                                         std::int64_t algorithm, std::optional<std::string> issuer,
                                                         std::optional<std::string> accountName,
                                                         std::optional<outside::URL> originalURL);

    // A time-based otpauth link; a hotp link is refused (UnsupportedType). Codes count from
    // the Unix epoch; the link is kept as originalURL.
    static std::optional<KRTTOTPGenerator> initWithOTPAuthURL(const outside::URL& url);
    static outside::Result<KRTTOTPGenerator> fromOTPAuthURL(const outside::URL& url);
    static outside::Result<KRTTOTPGenerator> fromOTPAuthURL(std::string_view text);

    // What a person typed or pasted: an otpauth link, or a Base32 key (spaces, hyphens, lower
    // case and missing padding tolerated; surrounding white space ignored) of at least
    // kMinimumUserTypedKeyLength bytes, which gets the default parameters.
    static std::optional<KRTTOTPGenerator> initWithUserProvidedString(std::string_view text);
    static outside::Result<KRTTOTPGenerator> fromUserProvidedString(std::string_view text);

    // A Base32 key with the default parameters; nothing when the text is not Base32 or empty.
    static std::optional<KRTTOTPGenerator> initWithBase32EncodedKey(std::string_view key);

    // Upper-case Base32 without padding, as keys are shown to people.
    static std::string base32EncodedStringForKeyData(std::span<const std::uint8_t> keyData);
    // Tolerant decoding (see initWithUserProvidedString); nothing when the text is not Base32.
    static std::optional<outside::Data> keyDataForBase32EncodedString(std::string_view text);

    const outside::Data& keyData() const;
    outside::Date initialDate() const;
    std::int64_t codeGenerationPeriod() const;
    std::int64_t numberOfDigitsInCode() const;
    std::int64_t algorithm() const;  // the algorithm code
    outside::marrowin::OTPAlgorithm otpAlgorithm() const;
    const std::optional<std::string>& issuer() const;
    const std::optional<std::string>& accountName() const;
    const std::optional<outside::URL>& originalURL() const;

    // The code of the interval holding `date`; nothing for a date before initialDate.
    std::optional<std::string> codeForDate(outside::Date date) const;
    // The start of the interval holding `date` (before initialDate too: intervals extend
    // backwards).
    outside::Date startDateOfIntervalContainingDate(outside::Date date) const;

    // The same, for the present moment of the dispatch clock.
    std::optional<std::string> currentCode() const;
    // Seconds from now until the current code changes, in (0, period].
    double timeRemainingInCurrentInterval() const;
    // How long a code has left, as written under it: "%lu seconds remaining" ("1 second
    // remaining") from the core library's string table; a negative count is 0.
    static std::string countdownStringForSecondsRemaining(std::int64_t secondsRemaining);

    // "otpauth://totp/Issuer:Account?secret=...&issuer=..." (algorithm, digits and period
    // added when not the defaults). Nothing when the codes do not count from the Unix epoch,
    // which a link cannot express.
    std::optional<outside::URL> exportableURL() const;

    // Names of the service the code probably belongs to (the issuer, and the label's issuer
    // when it differs), for matching the code to saved accounts; nothing when there are none.
    std::optional<std::vector<std::string>> heuristicallyDeterminedServiceNameHints() const;

    // "<KRTTOTPGenerator issuer=... account=... digits=6 period=30 algorithm=SHA1>".
    std::string description() const;

    friend bool operator==(const KRTTOTPGenerator& a, const KRTTOTPGenerator& b);
    std::size_t hash() const;

private:
    struct State;
    explicit KRTTOTPGenerator(std::shared_ptr<const State> state);
    // Never null: every maker validates its parameters first.
    std::shared_ptr<const State> state_;
};

template <>
struct std::hash<KRTTOTPGenerator> {
    std::size_t operator()(const KRTTOTPGenerator& generator) const noexcept { return generator.hash(); }
};
