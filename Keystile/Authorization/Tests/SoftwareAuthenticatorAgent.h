// A stand-in for the authentication agent in tests: it receives the request context as the
// real agent does (archive bytes through the agent transport), and answers with credentials
// made by a software P-256 authenticator: passkeys for relying parties, "none" attestation,
// assertions signed over the authenticator data and the client data hash.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Crypto/CoseKey.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/WebAuthn/JWXPublicKeyCredentialClientData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

namespace test {

// Takes the place of the agent behind the transport. An interactive request needs two calls:
// performAuthorizationRequests stores the context and returns an endpoint, then present names a
// window and that endpoint and gets the credential. Silent and AutoFill requests are answered in a
// single call.
class SoftwareAuthenticatorAgent : public JWXAgentTransport {
public:
    struct Passkey {
        outside::crypto::P256PrivateKey key;
        outside::Data userHandle;
        // Raised before each assertion, so registration reports 0 and the first assertion 1.
        std::uint32_t signCount = 0;
    };

    // What the agent saw, for assertions of the tests.
    std::vector<std::string> selectors;
    // Replaced when a context decodes; after a failed decode it still holds the earlier one.
    std::shared_ptr<JWXCredentialRequestContext> lastContext;
    std::vector<std::string> presentedWindows;
    // When set, the agent answers with this error instead of a credential.
    std::optional<outside::Error> failWith;
    // When set, the agent answers with this (archived) credential instead.
    std::shared_ptr<outside::SecureCoding> answerWith;
    // Answers every credential request twice (a misbehaving transport).
    bool answerTwice = false;
    int cancelCount = 0;

    // Ordered by identifier, and identifiers are random, so when several passkeys are allowed the
    // one that answers is not necessarily the oldest.
    std::map<outside::Data, Passkey> passkeys;  // by credential identifier

    void invoke(std::string_view selector, outside::Value::Array arguments, Reply reply) override {
        selectors.emplace_back(selector);
        if (selector == JWXAgentSelector::cancelCurrentRequest) {
            ++cancelCount;
            // A cancellation is counted and gets no reply. Stored contexts stay, so their
            // endpoints can still be presented.
            return;
        }
        if (selector == JWXAgentSelector::performAuthorizationRequests) {
            auto context = decodeContext(arguments);
            if (!context) return reply(context.error());
            // The counter is raised here and read again on the next line, so the first endpoint is
            // "1" both as the key and in the reply.
            pending_[std::to_string(++endpoints_)] = *context;
            return reply(outside::Value::Array{outside::Value(std::to_string(endpoints_))});
        }
        if (selector == JWXAgentSelector::present) {
            // With any other number of arguments both pointers are null, which leads to the
            // "Unknown endpoint." error instead of reading past the end of the array.
            const std::string* window = arguments.size() == 2 ? arguments[0].asString() : nullptr;
            const std::string* endpoint = arguments.size() == 2 ? arguments[1].asString() : nullptr;
            if (window == nullptr || endpoint == nullptr || !pending_.contains(*endpoint))
                return reply(JWXMakeAuthorizationError(JWXAuthorizationErrorCode::invalidResponse, "Unknown endpoint."));
            presentedWindows.push_back(*window);
            // The shared pointer is taken out before the entry is erased, which keeps the context
            // alive for the answer. An endpoint works once: presenting it again gives the unknown
            // endpoint error.
            auto context = pending_[*endpoint];
            pending_.erase(*endpoint);
            return answer(*context, reply);
        }
        if (selector == JWXAgentSelector::performSilentAuthorizationRequests ||
            selector == JWXAgentSelector::performAutoFillAuthorizationRequests) {
            auto context = decodeContext(arguments);
            if (!context) return reply(context.error());
            return answer(**context, reply);
        }
        // Any other selector is acknowledged with an empty array, so callers that wait for a reply
        // are not left hanging.
        if (reply) reply(outside::Value::Array{});
    }

private:
    outside::Result<std::shared_ptr<JWXCredentialRequestContext>> decodeContext(const outside::Value::Array& arguments) {
        const outside::Data* bytes = arguments.empty() ? nullptr : arguments[0].asData();
        if (bytes == nullptr) return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::invalidResponse, "No context.");
        // Decodes from bytes with the context's own list of allowed classes, so a member whose
        // class is not on that list shows up as a failure in the tests.
        auto context = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialRequestContext>(
            *bytes, JWXCredentialRequestContext::allowedClasses());
        if (context) lastContext = *context;
        return context;
    }

    void answer(const JWXCredentialRequestContext& context, const Reply& reply) {
        // Computed once even when the reply is sent twice, so answerTwice repeats the same
        // credential and neither creates a second passkey nor raises a counter again.
        auto result = respond(context);
        reply(result);
        if (answerTwice) reply(result);
    }

    outside::Result<outside::Value::Array> respond(const JWXCredentialRequestContext& context) {
        // The order sets the priority: a forced error first, then a forced credential, then
        // registration, then assertion. A context holding both kinds of platform options therefore
        // gets a new passkey.
        if (failWith) return *failWith;
        std::shared_ptr<outside::SecureCoding> credential = answerWith;
        if (!credential && context.platformKeyCredentialCreationOptions) credential = makePasskey(*context.platformKeyCredentialCreationOptions);
        else if (!credential && context.platformKeyCredentialAssertionOptions) credential = makeAssertion(*context.platformKeyCredentialAssertionOptions);
        // Also reached when key generation or signing failed, or when no stored passkey is
        // allowed, since the two makers return null in those cases.
        if (!credential) return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed, "Nothing to answer.");
        auto bytes = outside::KeyedArchiver::archivedData(*credential);
        if (!bytes) return bytes.error();
        return outside::Value::Array{outside::Value(std::move(*bytes))};
    }

    static outside::Data clientDataJSON(const std::optional<outside::Data>& given, const std::optional<outside::Data>& challenge,
                                        const std::string& rp, JWXPublicKeyCredentialClientData::OperationType type) {
        if (given) return *given;
        return JWXPublicKeyCredentialClientData(type, challenge.value_or(outside::Data{}), "https://" + rp, std::nullopt, false)
            .toWebAuthnJSON();
    }

    static const JWXTAPAuthData::FlagSet& passkeyFlags() {
        using F = JWXTAPAuthData::Flags;
        static const JWXTAPAuthData::FlagSet flags{F::userPresent, F::userVerified, F::backupEligible, F::backupState};
        return flags;
    }

    std::shared_ptr<outside::SecureCoding> makePasskey(const JWXPublicKeyCredentialCreationOptions& options) {
        auto key = outside::crypto::P256PrivateKey::generate();
        auto credentialID = outside::crypto::randomBytes(16);
        if (!key || !credentialID) return nullptr;
        JWXTAPAuthData::AttestedCredentialData attested{{}, *credentialID, outside::crypto::CoseKey::fromP256(key->publicKey()), {}};
        const auto authData = JWXTAPAuthData::make(options.relyingPartyIdentifier, passkeyFlags(), 0, attested);
        // Keeps the private key and the user handle under the new identifier; a later assertion is
        // signed with this key and returns this handle.
        passkeys.emplace(*credentialID, Passkey{*key, options.userIdentifier, 0});

        auto registration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
        registration->relyingPartyIdentifier = options.relyingPartyIdentifier;
        registration->credentialID = *credentialID;
        registration->rawClientDataJSON = clientDataJSON(options.clientDataJSON, options.challenge, options.relyingPartyIdentifier,
                                                         JWXPublicKeyCredentialClientData::OperationType::create);
        // With "none" attestation nothing is signed at registration; the new key is first used by
        // makeAssertion.
        registration->attestationObject = JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(authData.rawBytes());
        registration->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
        return registration;
    }

    // Answers with the first stored passkey that the options allow and does not look at the rest.
    std::shared_ptr<outside::SecureCoding> makeAssertion(const JWXPublicKeyCredentialAssertionOptions& options) {
        for (auto& entry : passkeys) {
            const outside::Data& credentialID = entry.first;
            Passkey& passkey = entry.second;
            // Without a list every passkey qualifies. A list that is present but empty matches
            // none, because any_of over an empty range is false.
            if (options.allowedCredentials && !std::any_of(options.allowedCredentials->begin(), options.allowedCredentials->end(),
                                                           [&](const auto& d) { return d->credentialID() == credentialID; }))
                continue;
            // The counter goes up before the data is built, because it is part of the signed
            // bytes. passkey is a reference into the map, so the new value lasts until the next
            // assertion.
            const auto authData = JWXTAPAuthData::make(options.relyingPartyIdentifier, passkeyFlags(), ++passkey.signCount);
            auto assertion = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
            assertion->relyingPartyIdentifier = options.relyingPartyIdentifier;
            assertion->credentialID = credentialID;
            assertion->rawClientDataJSON = clientDataJSON(options.clientDataJSON, options.challenge, options.relyingPartyIdentifier,
                                                          JWXPublicKeyCredentialClientData::OperationType::get);
            assertion->authenticatorData = authData.rawBytes();
            assertion->userHandle = passkey.userHandle;
            // The signature covers the authenticator data followed by the SHA-256 hash of the
            // client data. Both must be the bytes returned in the assertion, or a verifier would
            // compute a different message and reject it.
            outside::Data signedBytes = authData.rawBytes();
            const auto hash = outside::crypto::Sha256::hash(assertion->rawClientDataJSON);
            signedBytes.insert(signedBytes.end(), hash.begin(), hash.end());
            auto signature = passkey.key.sign(signedBytes);
            if (!signature) return nullptr;
            assertion->signature = *signature;
            assertion->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
            return assertion;
        }
        // Reached when no passkey is stored or none is allowed; respond turns it into
        // requestCannotBePerformed.
        return nullptr;
    }

    std::map<std::string, std::shared_ptr<JWXCredentialRequestContext>> pending_;
    // Never counted down, so an endpoint that has been used up does not come back as the name of a
    // later request.
    int endpoints_ = 0;
};

}  // namespace test
