// The HMAC-based one-time password of RFC 4226 (HOTP) and the parameters shared with its
// time-based form (RFC 6238): the hash algorithm and the number of digits.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace outside::marrowin {

// Raw values are the algorithm codes the saved-account store and its callers exchange.
enum class OTPAlgorithm : std::int64_t {
    SHA1 = 0,
    SHA256 = 1,
    SHA512 = 2,
};

std::optional<OTPAlgorithm> otpAlgorithmFromCode(std::int64_t code);
// "SHA1", "SHA256" or "SHA512", as otpauth links spell them.
std::string_view otpAlgorithmName(OTPAlgorithm algorithm);

// The range of code lengths a generator accepts. Six and eight are what sites use; the
// neighbours are accepted so that an imported code of another length still works.
inline constexpr int kMinimumOTPDigits = 5;
inline constexpr int kMaximumOTPDigits = 10;

// The code for `counter`: dynamic truncation of HMAC(key, counter as 8 big-endian bytes),
// modulo 10^digits, zero-padded to `digits` characters. `digits` must lie in the range
// above (checked by the callers that take outside input).
std::string hotpCode(OTPAlgorithm algorithm, std::span<const std::uint8_t> key, std::uint64_t counter, int digits);

}  // namespace outside::marrowin
