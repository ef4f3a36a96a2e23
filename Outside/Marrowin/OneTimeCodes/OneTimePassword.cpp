/*
 * Computes counter-based codes and maps algorithm numbers and names. A number from outside goes
 * through otpAlgorithmFromCode, which gives nothing for an unknown value; hotpCode then runs the
 * HMAC with the digest picked by digestFor and cuts the result down to decimal digits. No state is
 * kept between calls.
 */
#include "Outside/Marrowin/OneTimeCodes/OneTimePassword.h"

#include <array>
#include <cassert>

#include "Outside/Crypto/Hmac.h"

namespace outside::marrowin {

namespace {

crypto::HmacDigest digestFor(OTPAlgorithm algorithm) {
    switch (algorithm) {
        case OTPAlgorithm::SHA1: return crypto::HmacDigest::Sha1;
        case OTPAlgorithm::SHA256: return crypto::HmacDigest::Sha256;
        case OTPAlgorithm::SHA512: return crypto::HmacDigest::Sha512;
    }
    return crypto::HmacDigest::Sha1;
}

}  // namespace

std::optional<OTPAlgorithm> otpAlgorithmFromCode(std::int64_t code) {
    switch (code) {
        case 0: return OTPAlgorithm::SHA1;
        case 1: return OTPAlgorithm::SHA256;
        case 2: return OTPAlgorithm::SHA512;
        default: return std::nullopt;
    }
}

std::string_view otpAlgorithmName(OTPAlgorithm algorithm) {
    switch (algorithm) {
        case OTPAlgorithm::SHA1: return "SHA1";
        case OTPAlgorithm::SHA256: return "SHA256";
        case OTPAlgorithm::SHA512: return "SHA512";
    }
    return "SHA1";
}

std::string hotpCode(OTPAlgorithm algorithm, std::span<const std::uint8_t> key, std::uint64_t counter, int digits) {
    assert(digits >= kMinimumOTPDigits && digits <= kMaximumOTPDigits);
    std::array<std::uint8_t, 8> message{};
    // Filled from the last byte back, so counter 1 becomes seven zero bytes and a 1 whatever the
    // host's byte order.
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter & 0xff);
        counter >>= 8;
    }
    const auto mac = crypto::hmac(digestFor(algorithm), key, message);
    // The low four bits give 0 to 15, so the four-byte read ends at byte 18 at the latest, inside
    // even SHA-1's 20 bytes.
    const std::size_t offset = mac.bytes[mac.size - 1] & 0x0f;
    const std::uint64_t binary = (static_cast<std::uint64_t>(mac.bytes[offset] & 0x7f) << 24) |
                                 (static_cast<std::uint64_t>(mac.bytes[offset + 1]) << 16) |
                                 (static_cast<std::uint64_t>(mac.bytes[offset + 2]) << 8) |
                                 static_cast<std::uint64_t>(mac.bytes[offset + 3]);
    std::uint64_t modulus = 1;
    // Ten digits make this 10^10, which does not fit in 32 bits.
    for (int i = 0; i < digits; ++i) modulus *= 10;
    std::string code = std::to_string(binary % modulus);
    // Puts back the leading zeros that to_string drops: 7081804 at eight digits becomes
    // "07081804".
    if (code.size() < static_cast<std::size_t>(digits)) code.insert(0, static_cast<std::size_t>(digits) - code.size(), '0');
    return code;
}

}  // namespace outside::marrowin
