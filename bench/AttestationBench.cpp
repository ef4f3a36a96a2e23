// Decoding and validating 10,000 passkey attestation objects and 10,000 assertions (with an
// extension map), beside libcbor's bare decode of the same CBOR bytes: the floor any decoder
// pays before it checks anything. An assertion's authenticator data holds no CBOR but its
// extension map, so its floor also hashes the relying party identifier and compares the hash
// with the data's, as validation does.
#include <benchmark/benchmark.h>

#include <cbor.h>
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

void BM_BaselineLibcborBareDecodeAttestations(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) {
        for (const auto& bytes : c.attestations) {
            cbor_load_result result{};
            cbor_item_t* item = cbor_load(bytes.data(), bytes.size(), &result);
            benchmark::DoNotOptimize(item);
            cbor_decref(&item);
        }
    }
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
