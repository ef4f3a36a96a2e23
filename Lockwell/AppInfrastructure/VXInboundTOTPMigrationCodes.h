// The codes a verification-code migration link offers: one per payload entry, in payload
// order, each with a code generator when the entry can be used here (time-based, with SHA-1,
// SHA-256 or SHA-512) and without one otherwise (counter-based, MD5, unknown values), so the
// import can list it as not supported. Generators count 30-second periods from the Unix epoch
// (the payload carries no period); 8 digits when the entry says so, else 6.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Lockwell/AppState/VXOfflineMigrationPayload.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

struct VXInboundTOTPMigrationCode {
    VXOfflineMigrationPayload::OTPParameters otpParameters;
    std::optional<KRTTOTPGenerator> generator;
};

std::optional<KRTTOTPGenerator> totpGeneratorForMigrationEntry(const VXOfflineMigrationPayload::OTPParameters& entry);
// Nothing for a link that does not parse or carries no codes.
std::optional<std::vector<VXInboundTOTPMigrationCode>> migrationCodesForURL(std::string_view url);
