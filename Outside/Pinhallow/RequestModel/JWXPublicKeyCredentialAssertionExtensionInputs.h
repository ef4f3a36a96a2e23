// The WebAuthn extension inputs of an assertion: the pseudo-random function salts (for every
// credential alike or per credential) and the large blob operation (read, or write bytes).
// A request owns one object and shares it with every options object built from it, so a
// change made through the request is seen by the options built afterwards.
//
// Not synchronised: filled by one thread before the options travel to the agent.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "Outside/Base/Value.h"

class JWXPublicKeyCredentialAssertionExtensionInputs {
public:
    struct PRF {
        // The request's salt inputs, and the salts an authenticator evaluates them as:
        // SHA-256("WebAuthn PRF" || 0x00 || input), as the PRF extension prescribes for
        // hmac-secret.
        struct InputValues {
            outside::Data saltInput1;
            std::optional<outside::Data> saltInput2;
            outside::Data salt1() const;
            std::optional<outside::Data> salt2() const;
            friend bool operator==(const InputValues&, const InputValues&) = default;
        };
        std::optional<InputValues> inputValues;
        std::optional<std::map<outside::Data, InputValues>> perCredentialInputValues;
        friend bool operator==(const PRF&, const PRF&) = default;
    };
    struct LargeBlob {
        struct Read {
            friend bool operator==(const Read&, const Read&) = default;
        };
        struct Write {
            outside::Data data;
            friend bool operator==(const Write&, const Write&) = default;
        };
        using Operation = std::variant<Read, Write>;
        Operation operation;
        friend bool operator==(const LargeBlob&, const LargeBlob&) = default;
    };

    std::optional<PRF> prf;
    std::optional<LargeBlob> largeBlob;

    bool hasAtLeastOneExtension() const { return prf.has_value() || largeBlob.has_value(); }
    // The inputs as a device reached over the hybrid transport receives them: one CBOR map of
    // WebAuthn extension inputs ("largeBlob", "prf") in canonical order, or nothing without any.
    std::optional<outside::Data> cborForHybrid() const;

    // The archived form (a dictionary) and back; unreadable members are left absent.
    outside::Value archivedValue() const;
    static std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs> fromArchivedValue(const outside::Value& value);
};
