// The payload of a verification-code migration link ("otpauth-migration" or
// "zantic-otpauth-migration"): a Protocol Buffers message, Base64 in the link's first query
// item, listing generators exported from another authenticator. Read with a small codec of
// our own: the proto3 binary form, open enumerations (unknown numbers are kept), and every
// field outside the schema retained byte for byte in `unknownFields`.
//
// Plain values and pure functions; any thread. Input is outside data: malformed bytes fail
// the whole decoding, never crash, and nesting is one level deep by the schema.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

struct VXOfflineMigrationPayload {
    struct OTPParameters {
        // Open enumerations: the number as received, with names for the listed ones.
        struct Algorithm {
            std::int32_t rawValue = 0;
            static constexpr std::int32_t unspecified = 0, sha1 = 1, sha256 = 2, sha512 = 3, md5 = 4;
            bool isRecognized() const { return rawValue >= 0 && rawValue <= 4; }
            // The listed values in number order.
            static std::array<Algorithm, 5> allCases() { return {{{unspecified}, {sha1}, {sha256}, {sha512}, {md5}}}; }
            friend bool operator==(const Algorithm&, const Algorithm&) = default;
        };
        struct DigitCount {
            std::int32_t rawValue = 0;
            static constexpr std::int32_t unspecified = 0, six = 1, eight = 2;
            bool isRecognized() const { return rawValue >= 0 && rawValue <= 2; }
            static std::array<DigitCount, 3> allCases() { return {{{unspecified}, {six}, {eight}}}; }
            friend bool operator==(const DigitCount&, const DigitCount&) = default;
        };
        struct OTPType {
            std::int32_t rawValue = 0;
            static constexpr std::int32_t unspecified = 0, hotp = 1, totp = 2;
            bool isRecognized() const { return rawValue >= 0 && rawValue <= 2; }
            static std::array<OTPType, 3> allCases() { return {{{unspecified}, {hotp}, {totp}}}; }
            friend bool operator==(const OTPType&, const OTPType&) = default;
        };

        outside::Data secret;
        std::string name;
        std::string issuer;
        Algorithm algorithm;
        DigitCount digits;
        OTPType type;
        std::uint64_t counter = 0;
        outside::Data unknownFields;

        static outside::Result<OTPParameters> decode(std::span<const std::uint8_t> bytes);
        friend bool operator==(const OTPParameters&, const OTPParameters&) = default;
        // Over every field, unknownFields included.
        std::size_t hash() const;
        // The entry alone in the same text form as the payload's description, under the
        // entry's own name; the secret again only as its length.
        std::string debugDescription() const;
    };

    std::vector<OTPParameters> otpParameters;
    std::int32_t version = 0;
    std::uint32_t batchSize = 0;
    std::uint32_t batchIndex = 0;
    std::uint32_t batchID = 0;
    outside::Data unknownFields;

    // Errors in "com.zantic.Lockwell.VXOfflineMigrationPayload" (1: malformed).
    static outside::Result<VXOfflineMigrationPayload> decode(std::span<const std::uint8_t> bytes);
    // The payload of a migration link, or nothing (another scheme, no first query item
    // value, strict Base64 failing, a malformed message).
    static std::optional<VXOfflineMigrationPayload> fromMigrationURL(std::string_view url);

    friend bool operator==(const VXOfflineMigrationPayload&, const VXOfflineMigrationPayload&) = default;
    std::size_t hash() const;
    // The message in the Protocol Buffers text form, for debugging: the message's name, then the
    // fields that differ from their defaults by their wire names, enumeration values by name
    // (an unlisted number as the number), bytes and strings quoted with octal escapes. The
    // secret is shown only as its length: the description may end up in a log.
    std::string debugDescription() const;
};

template <>
struct std::hash<VXOfflineMigrationPayload::OTPParameters> {
    std::size_t operator()(const VXOfflineMigrationPayload::OTPParameters& p) const noexcept { return p.hash(); }
};
template <>
struct std::hash<VXOfflineMigrationPayload> {
    std::size_t operator()(const VXOfflineMigrationPayload& p) const noexcept { return p.hash(); }
};
