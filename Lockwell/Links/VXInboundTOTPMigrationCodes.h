// The codes a verification-code migration link offers: one per payload entry, in payload
// order, each with a code generator when the entry can be used here (time-based, with SHA-1,
// SHA-256 or SHA-512) and without one otherwise (counter-based, MD5, unknown values), so the
// import can list it as not supported. Generators count 30-second periods from the Unix epoch
// (the payload carries no period); 8 digits when the entry says eight (its case, or the count
// 8 itself), else 6.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Lockwell/AppState/VXOfflineMigrationPayload.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

// One code of the import; identified by its parameters. Equal when the parameters (unknown
// fields included) and the generators (both absent or equal) are.
struct VXInboundTOTPMigrationCode {
    VXOfflineMigrationPayload::OTPParameters otpParameters;
    std::optional<KRTTOTPGenerator> generator;

    // What lists key a code's row by.
    const VXOfflineMigrationPayload::OTPParameters& id() const { return otpParameters; }
    friend bool operator==(const VXInboundTOTPMigrationCode&, const VXInboundTOTPMigrationCode&) = default;
    std::size_t hash() const;
};

template <>
struct std::hash<VXInboundTOTPMigrationCode> {
    std::size_t operator()(const VXInboundTOTPMigrationCode& code) const noexcept { return code.hash(); }
};

std::optional<KRTTOTPGenerator> totpGeneratorForMigrationEntry(const VXOfflineMigrationPayload::OTPParameters& entry);
// Nothing for a link that does not parse or carries no codes.
std::optional<std::vector<VXInboundTOTPMigrationCode>> migrationCodesForURL(std::string_view url);
