// The platform authenticator's hot paths over a real secure item store in a private home:
// assertions signed per second (the hop onto the manager's queue and back, the passkey's
// look-up, which reads its item again only after a write to the store, user-present
// authenticator data, ES256 signature, the use noted for the delayed date write) and the
// latency of creating a passkey (key generation, store write, attestation object), beside a
// bare OpenSSL ES256 signature of the same 69 bytes (authenticator data and client data
// hash), the floor of any assertion.
#include <benchmark/benchmark.h>

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <future>

#include "Keyminder/UserVerifier.h"
#include "Keyminder/WebAuthenticationManager.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Data;
using outside::keyminder::WebAuthenticationManager;

namespace {

struct Fixture {
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<WebAuthenticationManager> manager;
    Fixture() {
        WebAuthenticationManager::Dependencies deps;
        deps.passkeyStore = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
        manager = WebAuthenticationManager::managerForTesting(false);
        manager->replaceDependenciesForTesting(std::move(deps));
    }
    template <typename T, typename Call>
    outside::Result<T> wait(Call call) {
        std::promise<outside::Result<T>> promise;
        auto future = promise.get_future();
        call([&](outside::Result<T> r) { promise.set_value(std::move(r)); });
        return future.get();
    }
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> creation(Data user) {
        auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
        options->relyingPartyIdentifier = "example.com";
        options->challenge = Data(32, 1);
        options->userName = "alice";
        options->userIdentifier = std::move(user);
        options->extensions = std::make_shared<JWXPublicKeyCredentialRegistrationExtensionInputs>();
        return options;
    }
};

void BM_PlatformAssertion(benchmark::State& state) {
    Fixture f;
    auto registered = f.wait<WebAuthenticationManager::Registration>(
        [&](auto done) { f.manager->createPasskey(f.creation(Data{1}), nullptr, false, nullptr, done); });
    auto context = std::make_shared<JWXCredentialRequestContext>(JWXCredentialRequestContext::kPlatformAssertion);
    context->relyingPartyIdentifier = "example.com";
    context->platformKeyCredentialAssertionOptions = JWXPublicKeyCredentialAssertionOptions::withChallenge(
        JWXPublicKeyCredentialAssertionOptions::kKindPlatform, "example.com", Data(32, 2), std::nullopt, std::nullopt);
    auto operation = f.wait<outside::UUID>([&](auto done) { f.manager->beginOperation("bench", context, nullptr, done); });
    auto choices = f.wait<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>>(
        [&](auto done) { f.manager->passkeyAssertionLoginChoices(*operation, done); });
    if (!registered || !choices || choices->empty()) return state.SkipWithError("no passkey");
    for (auto _ : state) {
        auto assertion = f.wait<WebAuthenticationManager::Assertion>(
            [&](auto done) { f.manager->performAssertion(choices->front(), nullptr, done); });
        if (!assertion) return state.SkipWithError("assertion failed");
        benchmark::DoNotOptimize(assertion);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PasskeyRegistration(benchmark::State& state) {
    Fixture f;
    std::uint64_t user = 0;
    for (auto _ : state) {
        ++user;
        Data handle(8);
        for (int i = 0; i < 8; ++i) handle[i] = static_cast<std::uint8_t>(user >> (8 * i));
        auto registration = f.wait<WebAuthenticationManager::Registration>(
            [&](auto done) { f.manager->createPasskey(f.creation(handle), nullptr, false, nullptr, done); });
        if (!registration) return state.SkipWithError("registration failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// The baseline: EVP ES256 over the same 69 bytes with a key already in memory.
void BM_BareOpenSSLES256Sign(benchmark::State& state) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    const Data message(69, 0x5a);
    unsigned char signature[80];
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::size_t length = sizeof signature;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
        EVP_DigestSign(ctx, signature, &length, message.data(), message.size());
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(signature);
    }
    EVP_PKEY_free(key);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_BareOpenSSLES256Sign);
BENCHMARK(BM_PlatformAssertion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PasskeyRegistration)->Unit(benchmark::kMillisecond)->UseRealTime();
