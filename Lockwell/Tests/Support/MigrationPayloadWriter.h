// Writes verification-code migration links for tests with a small protobuf writer of its own
// (varints and length-delimited fields), so that the app's decoder is never used to make its
// own input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace lockwell::testing {

inline void protobufVarint(outside::Data& out, std::uint64_t v) {
    do {
        std::uint8_t b = v & 0x7f;
        v >>= 7;
        out.push_back(b | (v ? 0x80 : 0));
    } while (v);
}
inline void protobufField(outside::Data& out, std::uint32_t number, std::uint64_t v) {
    protobufVarint(out, number << 3);
    protobufVarint(out, v);
}
inline void protobufField(outside::Data& out, std::uint32_t number, std::string_view v) {
    protobufVarint(out, (number << 3) | 2);
    protobufVarint(out, v.size());
    out.insert(out.end(), v.begin(), v.end());
}

// One exported code: algorithm 1 SHA-1 … 4 MD5; digits 1 six, 2 eight; type 1 counter-based,
// 2 time-based.
struct MigrationEntry {
    std::string secret;
    std::string name;
    std::string issuer = "Example";
    int algorithm = 1;
    int digits = 1;
    int type = 2;
};

inline std::string migrationLink(const std::vector<MigrationEntry>& entries, std::string_view scheme = "otpauth-migration") {
    outside::Data payload;
    for (const auto& e : entries) {
        outside::Data entry;
        protobufField(entry, 1, std::string_view(e.secret));
        protobufField(entry, 2, std::string_view(e.name));
        protobufField(entry, 3, std::string_view(e.issuer));
        protobufField(entry, 4, static_cast<std::uint64_t>(e.algorithm));
        protobufField(entry, 5, static_cast<std::uint64_t>(e.digits));
        protobufField(entry, 6, static_cast<std::uint64_t>(e.type));
        protobufField(payload, 1, std::string_view(reinterpret_cast<const char*>(entry.data()), entry.size()));
    }
    protobufField(payload, 2, std::uint64_t{1});  // version
    return std::string(scheme) + "://offline?data=" +
           outside::percentEncode(outside::base64Encode(payload), outside::URLCharacterSet::QueryItem);
}

}  // namespace lockwell::testing
