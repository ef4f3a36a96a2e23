// The payload of a verification-code migration link ("otpauth-migration" or
// "zantic-otpauth-migration"): a Protocol Buffers message, Base64 in the link's first query
// item, listing generators exported from another authenticator. Read and written with a small
// codec of our own: the proto3 binary form, open enumerations (unknown numbers are kept), and every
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
        // Open enumerations: the number as received, any number at all, in `rawValue`. `kind()`
        // is its listed case, or `UNRECOGNIZED` for every other number (which `rawValue` keeps);
        // `UNRECOGNIZED` itself sits just past the listed numbers, so a value made from it is
        // one of those other numbers.
        struct Algorithm {
            std::int32_t rawValue = 0;
            enum Case : std::int32_t { unspecified = 0, sha1 = 1, sha256 = 2, sha512 = 3, md5 = 4, UNRECOGNIZED };
            bool isRecognized() const { return rawValue >= 0 && rawValue < UNRECOGNIZED; }
            Case kind() const { return isRecognized() ? Case(rawValue) : UNRECOGNIZED; }
            // The listed values in number order.
            static std::array<Algorithm, 5> allCases() { return {{{unspecified}, {sha1}, {sha256}, {sha512}, {md5}}}; }
            friend bool operator==(const Algorithm&, const Algorithm&) = default;
        };
        struct DigitCount {
            std::int32_t rawValue = 0;
            enum Case : std::int32_t { unspecified = 0, six = 1, eight = 2, UNRECOGNIZED };
            bool isRecognized() const { return rawValue >= 0 && rawValue < UNRECOGNIZED; }
            Case kind() const { return isRecognized() ? Case(rawValue) : UNRECOGNIZED; }
            static std::array<DigitCount, 3> allCases() { return {{{unspecified}, {six}, {eight}}}; }
            friend bool operator==(const DigitCount&, const DigitCount&) = default;
        };
        struct OTPType {
            std::int32_t rawValue = 0;
            enum Case : std::int32_t { unspecified = 0, hotp = 1, totp = 2, UNRECOGNIZED };
            bool isRecognized() const { return rawValue >= 0 && rawValue < UNRECOGNIZED; }
            Case kind() const { return isRecognized() ? Case(rawValue) : UNRECOGNIZED; }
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
        // The binary form: the fields in ascending number, each only when it differs from its
        // default (an enumeration when its number is not 0), then `unknownFields` as kept.
        outside::Data serializedData() const;
        friend bool operator==(const OTPParameters&, const OTPParameters&) = default;
        // Over every field, unknownFields included: the hash of the binary form.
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

    // The binary form, as the entry's: each entry its own field 1, then the numbers that differ
    // from 0, then `unknownFields`. The decoder reads it back to an equal payload.
    outside::Data serializedData() const;

    friend bool operator==(const VXOfflineMigrationPayload&, const VXOfflineMigrationPayload&) = default;
    // Over every field, unknownFields included: the hash of the binary form.
    std::size_t hash() const;
    // The message in the Protocol Buffers text form, for debugging: the message's name, then the
    // fields that differ from their defaults by their wire names, enumeration values by name
    // (an unlisted number as the number), bytes and strings quoted with octal escapes. The
    // secret is shown only as its length: the description may end up in a log. Unknown fields
    // likewise show only as their count of bytes: what an exporter put there is not known, and
    // may be key material too.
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
