/*
 * Pairs each entry of a link's payload with the generator it yields, if any, and hashes the
 * resulting pairs consistently with their two compared fields.
 */
#include "Lockwell/Links/VXInboundTOTPMigrationCodes.h"

#include <string_view>

namespace {

std::size_t combine(std::size_t seed, std::size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

std::size_t VXInboundTOTPMigrationCode::hash() const {
    const std::size_t h = otpParameters.hash();
    // Absence is mixed in as 0 and presence as 1 followed by the generator's hash, so a generator
    // that happens to hash to 0 still takes a different path from no generator at all.
    if (!generator) return combine(h, 0);
    return combine(combine(h, 1), generator->hash());
}

std::optional<KRTTOTPGenerator> totpGeneratorForMigrationEntry(const VXOfflineMigrationPayload::OTPParameters& entry) {
    using P = VXOfflineMigrationPayload::OTPParameters;
    if (entry.type.rawValue != P::OTPType::totp) return std::nullopt;
    std::int64_t algorithm = 0;
    // An entry that leaves the algorithm unspecified is taken as SHA-1 rather than refused. The
    // schema's values are translated case by case into the numbers passed to the generator.
    switch (entry.algorithm.rawValue) {
        case P::Algorithm::unspecified:
        case P::Algorithm::sha1: algorithm = 0; break;
        case P::Algorithm::sha256: algorithm = 1; break;
        case P::Algorithm::sha512: algorithm = 2; break;
        default: return std::nullopt;  // MD5 and numbers this schema does not know
    }
    // Eight digits for the schema's own case and for exporters that write the count itself (8);
    // any other number the schema does not know is 6.
    const std::int64_t digits = entry.digits.rawValue == P::DigitCount::eight || entry.digits.rawValue == 8 ? 8 : 6;
    // For example, a time-based SHA-256 entry whose digit field holds 8 arrives here with
    // algorithm 1 and 8 digits.
    return KRTTOTPGenerator::initWithKeyData(entry.secret, outside::Date::fromUnixSeconds(0), 30, digits, algorithm, entry.issuer,
                                             entry.name, std::nullopt);
}

std::optional<std::vector<VXInboundTOTPMigrationCode>> migrationCodesForURL(std::string_view url) {
    auto payload = VXOfflineMigrationPayload::fromMigrationURL(url);
    // Because an empty payload is turned away here, a returned vector has at least one element.
    if (!payload || payload->otpParameters.empty()) return std::nullopt;
    std::vector<VXInboundTOTPMigrationCode> codes;
    for (const auto& entry : payload->otpParameters) codes.push_back({entry, totpGeneratorForMigrationEntry(entry)});
    return codes;
}
