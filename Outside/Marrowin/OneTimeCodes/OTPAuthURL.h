// otpauth links, the key-URI format with which sites hand out one-time-code keys:
//
//   otpauth://TYPE/LABEL?secret=BASE32&issuer=ISSUER&algorithm=SHA1&digits=6&period=30
//
// TYPE is "totp" or "hotp" (a hotp link also carries counter=N); LABEL is "Issuer:Account"
// or "Account", percent-encoded. This reads a link into its parameters and writes parameters
// back as a link. The links come from QR codes, pasted text and web pages: every malformed
// link gives an Error (kOneTimeCodeErrorDomain) that says what is wrong; nothing aborts.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/OneTimeCodes/OneTimePassword.h"

namespace outside::marrowin {

struct OTPAuthParameters {
    enum class Type { TOTP, HOTP };

    Type type = Type::TOTP;
    Data secret;
    // The issuer parameter when present, else the issuer part of the label.
    std::optional<std::string> issuer;
    // The issuer part of the label ("Issuer" of "Issuer:Account") as written.
    std::optional<std::string> labelIssuer;
    std::optional<std::string> accountName;
    OTPAlgorithm algorithm = OTPAlgorithm::SHA1;
    int digits = 6;
    std::int64_t period = 30;                 // seconds; time-based links only
    std::optional<std::uint64_t> counter;     // hotp links only, where it is required
};

// Accepts the schemes "otpauth" and "zantic-otpauth", in any case. Unknown query items are
// ignored; for a repeated item the first one counts. The secret is read tolerantly (lower
// case, missing padding, spaces), as many issuers write it that way.
Result<OTPAuthParameters> parseOTPAuthURL(std::string_view text);
Result<OTPAuthParameters> parseOTPAuthURL(const URL& url);

// "otpauth://totp/Issuer:Account?secret=...&issuer=..." with algorithm, digits and period
// added only when they differ from the defaults (SHA1, 6, 30), and counter for hotp.
// Nothing only when the parts cannot form a URL.
std::optional<URL> makeOTPAuthURL(const OTPAuthParameters& parameters);

}  // namespace outside::marrowin
