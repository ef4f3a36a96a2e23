// Decoding and validating 10,000 passkey attestation objects and 10,000 assertions (with an
// extension map), beside libcbor's bare decode of what the path decodes: for an attestation the
// outer object, the authenticator data within and its credential's public key, and the relying
// party's hash compared. An assertion's authenticator data holds no CBOR but its
// extension map, so its floor also hashes the relying party identifier and compares the hash
// with the data's, as validation does.
#include <benchmark/benchmark.h>

#include <cbor.h>
#include <cstdint>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "Outside/Crypto/CoseKey.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

namespace {

constexpr std::size_t kCount = 10000;
using F = JWXTAPAuthData::Flags;
const JWXTAPAuthData::FlagSet kFlags{F::userPresent, F::userVerified, F::backupEligible, F::backupState};

struct Corpus {
    std::vector<outside::Data> attestations;
    std::vector<outside::Data> assertions;
    std::size_t assertionExtensionOffset = 0;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus c;
        auto key = outside::crypto::P256PrivateKey::generate();
        const auto cose = outside::crypto::CoseKey::fromP256(key->publicKey());
        for (std::size_t i = 0; i < kCount; ++i) {
            outside::Data id(16);
            for (std::size_t b = 0; b < id.size(); ++b) id[b] = static_cast<std::uint8_t>((i >> (b % 4 * 8)) + b);
            JWXTAPAuthData::AttestedCredentialData attested{{}, id, cose, {}};
            const auto registration = JWXTAPAuthData::make("example.com", kFlags, 0, attested);
            c.attestations.push_back(JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(registration.rawBytes()));

            // An assertion with ED set and {"hmac-secret": 32 bytes}.
            outside::Data assertion = JWXTAPAuthData::make("example.com", kFlags, static_cast<std::uint32_t>(i + 1)).rawBytes();
            assertion[32] |= 0x80;
            c.assertionExtensionOffset = assertion.size();
            const outside::Data extensions = {0xA1, 0x6B, 'h', 'm', 'a', 'c', '-', 's', 'e', 'c', 'r', 'e', 't', 0x58, 0x20};
            assertion.insert(assertion.end(), extensions.begin(), extensions.end());
            assertion.insert(assertion.end(), 32, static_cast<std::uint8_t>(i));
            c.assertions.push_back(std::move(assertion));
        }
        return c;
    }();
    return c;
}

void BM_DecodeAndValidateAttestations(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        for (const auto& bytes : c.attestations) {
            auto response = JWXTAPAuthenticatorMakeCredentialResponse::decode(bytes);
            auto authData = JWXTAPAuthData::decode(response->authenticatorData());
            auto status = authData->validate("example.com", {F::userPresent, F::attestedCredentialDataPresent}, {});
            benchmark::DoNotOptimize(status);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_DecodeAndValidateAttestations);

// The floor of an attestation: what its decode and validation decode, bare. The outer object
// decoded by libcbor and its "authData" found; in the authenticator data the flags and counter
// read, the attested credential's identifier taken and its public key (a COSE key, CBOR)
// decoded by libcbor; the relying party identifier's SHA-256 compared with the data's.
void BM_BaselineLibcborBareDecodeAttestations(benchmark::State& state) {
    const auto& c = corpus();
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    constexpr std::string_view kRelyingParty = "example.com";
    constexpr std::string_view kAuthData = "authData";
    std::size_t decoded = 0;
    for (auto _ : state) {
        decoded = 0;
        for (const auto& bytes : c.attestations) {
            cbor_load_result result{};
            cbor_item_t* item = cbor_load(bytes.data(), bytes.size(), &result);
            const cbor_item_t* authData = nullptr;
            if (item && cbor_isa_map(item)) {
                const cbor_pair* pairs = cbor_map_handle(item);
                for (std::size_t i = 0; i < cbor_map_size(item); ++i)
                    if (cbor_isa_string(pairs[i].key) && cbor_string_length(pairs[i].key) == kAuthData.size() &&
                        std::memcmp(cbor_string_handle(pairs[i].key), kAuthData.data(), kAuthData.size()) == 0 && cbor_isa_bytestring(pairs[i].value))
                        authData = pairs[i].value;
            }
            if (authData && cbor_bytestring_length(authData) >= 55) {
                const std::uint8_t* data = cbor_bytestring_handle(authData);
                const std::size_t size = cbor_bytestring_length(authData);
                const std::uint8_t flags = data[32];
                const std::uint32_t counter = std::uint32_t(data[33]) << 24 | std::uint32_t(data[34]) << 16 | std::uint32_t(data[35]) << 8 | data[36];
                const std::size_t idLength = std::size_t(data[53]) << 8 | data[54];
                if ((flags & 0x40) && 55 + idLength < size) {
                    const outside::Data credentialID(data + 55, data + 55 + idLength);
                    cbor_load_result keyResult{};
                    cbor_item_t* key = cbor_load(data + 55 + idLength, size - 55 - idLength, &keyResult);
                    unsigned char digest[32];
                    unsigned int digestSize = 0;
                    EVP_Digest(kRelyingParty.data(), kRelyingParty.size(), digest, &digestSize, sha256, nullptr);
                    const bool sameParty = CRYPTO_memcmp(digest, data, sizeof digest) == 0;
                    decoded += key && cbor_isa_map(key) && sameParty && (flags & 0x01);
                    benchmark::DoNotOptimize(counter);
                    benchmark::DoNotOptimize(credentialID);
                    if (key) cbor_decref(&key);
                }
            }
            if (item) cbor_decref(&item);
        }
    }
    EVP_MD_free(sha256);
    if (decoded != kCount) state.SkipWithError("an attestation did not decode");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_BaselineLibcborBareDecodeAttestations);

void BM_DecodeAndValidateAssertions(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        for (const auto& bytes : c.assertions) {
            auto authData = JWXTAPAuthData::decode(bytes);
            auto status = authData->validate("example.com", {F::userPresent, F::backupEligible, F::backupState},
                                             {F::attestedCredentialDataPresent});
            benchmark::DoNotOptimize(status);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_DecodeAndValidateAssertions);

void BM_BaselineLibcborBareDecodeAssertionExtensions(benchmark::State& state) {
    const auto& c = corpus();
    // The digest fetched once, as a careful caller of OpenSSL 3 does.
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    constexpr std::string_view kRelyingParty = "example.com";
    for (auto _ : state) {
        for (const auto& bytes : c.assertions) {
            cbor_load_result result{};
            cbor_item_t* item = cbor_load(bytes.data() + c.assertionExtensionOffset, bytes.size() - c.assertionExtensionOffset, &result);
            benchmark::DoNotOptimize(item);
            cbor_decref(&item);
            unsigned char digest[32];
            unsigned int size = 0;
            EVP_Digest(kRelyingParty.data(), kRelyingParty.size(), digest, &size, sha256, nullptr);
            const bool sameParty = CRYPTO_memcmp(digest, bytes.data(), sizeof digest) == 0;
            benchmark::DoNotOptimize(sameParty);
        }
    }
    EVP_MD_free(sha256);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_BaselineLibcborBareDecodeAssertionExtensions);

}  // namespace
