// The public key credential manager's conversions between the core library's request
// vocabulary (string preferences, transport names) and the web engine's (small integers).
#include "Keyminder/WevOptionConversion.h"

#include "Keyminder/PublicKeyCredentialManager.h"

#include "Keyminder/KeyminderLog.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPreferences.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionInputs.h"

namespace outside::keyminder {
namespace {

// One row ties a transport's WebAuthn name to the web engine's number for it. Both conversion
// directions search the same rows, so a transport added here is understood by both.
struct TransportName {
    const char* name;
    std::int64_t wev;
    // True for transports over which a separate key is reached. Only the name-to-number direction
    // reads this flag; the number-to-name direction reports all rows.
    bool isSecurityKey;
};
// Names and numbers must each stay unique in this table. The lookup loops run to the end without
// stopping at a hit, so with a duplicate the last row would win.
constexpr TransportName kTransports[] = {
    {"usb", wev::kWevTransportUSB, true},          {"nfc", wev::kWevTransportNFC, true},
    {"ble", wev::kWevTransportBLE, true},          {"smart-card", wev::kWevTransportSmartCard, true},
    {"internal", wev::kWevTransportInternal, false}, {"hybrid", wev::kWevTransportHybrid, false},
};

// Compares the whole string, case included. A preference that matches nothing is logged and
// becomes none, so an unknown word never fails the request and never asks for more attestation
// than the caller named.
std::int64_t attestationValue(const std::string& preference) {
    if (preference == HZAuthorizationPublicKeyCredentialAttestationKindNone) return wev::kWevAttestationNone;
    if (preference == HZAuthorizationPublicKeyCredentialAttestationKindIndirect) return wev::kWevAttestationIndirect;
    if (preference == HZAuthorizationPublicKeyCredentialAttestationKindDirect) return wev::kWevAttestationDirect;
    if (preference == HZAuthorizationPublicKeyCredentialAttestationKindEnterprise) return wev::kWevAttestationEnterprise;
    authorizationLog().notice("Ignoring unknown attestation preference \"{}\"", {log::Pub(preference)});
    return wev::kWevAttestationNone;
}

// An unknown word falls back to preferred, which is also what the panel assumes when the option is
// absent. Required is the number 0 here, so callers must tell "absent" from "required" by the
// optional and not by testing the value for zero.
std::int64_t userVerificationValue(const std::string& preference) {
    if (preference == HZAuthorizationPublicKeyCredentialUserVerificationPreferenceRequired) return wev::kWevUserVerificationRequired;
    if (preference == HZAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred) return wev::kWevUserVerificationPreferred;
    if (preference == HZAuthorizationPublicKeyCredentialUserVerificationPreferenceDiscouraged) return wev::kWevUserVerificationDiscouraged;
    authorizationLog().notice("Ignoring unknown user verification preference \"{}\"", {log::Pub(preference)});
    return wev::kWevUserVerificationPreferred;
}

// Maps case by case instead of casting, so the core library's numbering and the web engine's need
// not agree. A number outside the four known ones is logged as an error and treated as unset.
std::int64_t residentKeyValue(std::int64_t preference) {
    switch (preference) {
    case JWXPublicKeyCredentialCreationOptions::kResidentKeyUnspecified: return wev::kWevResidentKeyUnset;
    case JWXPublicKeyCredentialCreationOptions::kResidentKeyDiscouraged: return wev::kWevResidentKeyDiscouraged;
    case JWXPublicKeyCredentialCreationOptions::kResidentKeyPreferred: return wev::kWevResidentKeyPreferred;
    case JWXPublicKeyCredentialCreationOptions::kResidentKeyRequired: return wev::kWevResidentKeyRequired;
    default:
        authorizationLog().error("Found unknown resident key preference: {}", {log::Pub(preference)});
        return wev::kWevResidentKeyUnset;
    }
}

// Builds the panel's descriptors for an allow or exclude list, keeping the list's order. An absent
// list gives the same empty result as an empty one, and null entries are skipped. `platform`
// decides where the transports come from.
std::vector<wev::WevCredentialDescriptor> descriptors(const std::optional<JWXPublicKeyCredentialDescriptorList>& list, bool platform) {
    std::vector<wev::WevCredentialDescriptor> out;
    for (const auto& descriptor : list.value_or(JWXPublicKeyCredentialDescriptorList{})) {
        if (!descriptor) continue;
        wev::WevCredentialDescriptor one{descriptor->credentialID(), {}};
        if (platform) {
            // A platform credential is reachable only inside the device, so whatever transports
            // the descriptor carries are ignored and replaced by internal.
            one.transports = {wev::kWevTransportInternal};
        } else if (descriptor->transports()) {
            one.transports = PublicKeyCredentialManager::wevSecurityKeyTransportsFromHZTransports(*descriptor->transports());
        }
        out.push_back(std::move(one));
    }
    return out;
}

// Copies the fixed-size digest into a byte buffer. The result is 32 bytes, the length the panel
// requires of a client data hash.
Data sha256(const Data& bytes) {
    auto digest = crypto::Sha256::hash(bytes);
    return Data(digest.begin(), digest.end());
}

using PRFInputValues = JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues;

// The web engine's PRF input values of one pair of the request's salts; none without the class.
std::optional<wev::WevPRFInputValues> prfInputValues(const PRFInputValues& values) {
    auto out = PublicKeyCredentialManager::wevPRFInputs();
    if (!out) return std::nullopt;
    // The salts are handed over as the request gave them; no hashing or padding happens at this
    // step.
    out->prfSalt1 = values.saltInput1;
    out->prfSalt2 = values.saltInput2;
    return out;
}

}  // namespace

// Keeps only security key transports, in input order and with repeats. A name missing from the
// table is logged and dropped, while "internal" and "hybrid" are known and dropped silently. For
// example {"usb", "internal", "foo"} gives {0}, with one error logged for "foo".
std::vector<std::int64_t> PublicKeyCredentialManager::wevSecurityKeyTransportsFromHZTransports(const std::vector<std::string>& transports) {
    std::vector<std::int64_t> out;
    for (const auto& name : transports) {
        const TransportName* found = nullptr;
        for (const auto& t : kTransports)
            if (name == t.name) found = &t;
        if (!found) {
            authorizationLog().error("Unexpected HZ transport: {}", {log::Pub(name)});
            continue;
        }
        if (found->isSecurityKey) out.push_back(found->wev);
    }
    return out;
}

// Not an exact inverse of the conversion above: all six known numbers get their names, internal
// and hybrid included. {0, 3, 9} gives {"usb", "internal"}, and 9 is logged and left out.
std::vector<std::string> PublicKeyCredentialManager::hzTransportsFromWevTransports(const std::vector<std::int64_t>& transports) {
    std::vector<std::string> out;
    for (auto code : transports) {
        const TransportName* found = nullptr;
        for (const auto& t : kTransports)
            if (code == t.wev) found = &t;
        if (!found) {
            authorizationLog().error("Unexpected Fennic transport: {}", {log::Pub(code)});
            continue;
        }
        out.emplace_back(found->name);
    }
    return out;
}

// This and the PRF counterpart below hand out blank input objects for the converters to fill. The
// optional result lets a converter leave the extension out when no object is to be had, and the
// callers test for that before writing.
std::optional<wev::WevLargeBlobInputs> PublicKeyCredentialManager::wevLargeBlobInputs() { return wev::WevLargeBlobInputs{}; }

std::optional<wev::WevPRFInputValues> PublicKeyCredentialManager::wevPRFInputs() { return wev::WevPRFInputValues{}; }

// Null inputs give a default object: no large blob, no PRF request. Each extension is converted
// independently, so one being absent does not affect the other.
wev::WevExtensionInputs PublicKeyCredentialManager::wevExtensionInputsFromJWXRegistrationExtensions(
    const JWXPublicKeyCredentialRegistrationExtensionInputs* inputs) {
    using SupportRequirement = JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob::SupportRequirement;
    wev::WevExtensionInputs out;
    if (!inputs) return out;
    if (inputs->largeBlob) {
        if (auto largeBlob = wevLargeBlobInputs()) {
            switch (inputs->largeBlob->supportRequirement) {
            case SupportRequirement::required: largeBlob->support = "required"; break;
            case SupportRequirement::preferred: largeBlob->support = "preferred"; break;
            default: authorizationLog().fault("Unknown largeBlob operation", {}); break;
            }
            // Runs after the switch whatever the requirement was. With an unknown one, the large
            // blob input is still present but its support is left unset.
            out.largeBlob = std::move(largeBlob);
        }
    }
    if (inputs->prf) {
        if (auto eval = wevPRFInputs()) {
            // The flag is set before looking for values because a registration may ask just
            // whether PRF is supported. Without input values the result is `prf` true and `eval`
            // absent; with them both are set.
            out.prf = true;
            if (inputs->prf->inputValues) {
                eval->prfSalt1 = inputs->prf->inputValues->saltInput1;
                eval->prfSalt2 = inputs->prf->inputValues->saltInput2;
                out.eval = std::move(eval);
            }
        }
    }
    return out;
}

// The assertion counterpart of the registration converter. Here a large blob input carries an
// operation, a read or a write, instead of a support requirement, and PRF values may also be given
// per credential.
wev::WevExtensionInputs PublicKeyCredentialManager::wevExtensionInputsFromJWXAssertionExtensions(
    const JWXPublicKeyCredentialAssertionExtensionInputs* inputs) {
    using LargeBlob = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob;
    wev::WevExtensionInputs out;
    if (!inputs) return out;
    if (inputs->largeBlob) {
        if (auto largeBlob = wevLargeBlobInputs()) {
            // The operation is a variant, so at most one of `write` and `read` is set. A write of
            // zero bytes still counts as a write, because the optional is then present.
            if (const auto* write = std::get_if<LargeBlob::Write>(&inputs->largeBlob->operation)) largeBlob->write = write->data;
            else if (std::holds_alternative<LargeBlob::Read>(inputs->largeBlob->operation)) largeBlob->read = true;
            else authorizationLog().fault("Unknown largeBlob operation", {});
            out.largeBlob = std::move(largeBlob);
        }
    }
    // The client inputs are the web engine's own type, linked in, so they always take PRF
    // values. An assertion evaluates only: the support flag belongs to registrations.
    if (inputs->prf) {
        // General and per-credential values are converted separately and may both be present.
        // Which one applies to a credential is not decided here.
        if (inputs->prf->inputValues) out.eval = prfInputValues(*inputs->prf->inputValues);
        if (inputs->prf->perCredentialInputValues) {
            for (const auto& [credentialID, values] : *inputs->prf->perCredentialInputValues)
                if (auto converted = prfInputValues(values)) out.evalByCredential.emplace(credentialID, std::move(*converted));
        }
    }
    return out;
}

// Turns a registration request into panel options. `credentialKind` selects the attachment, the
// treatment of attestation and the transports of excluded credentials. It copies no client data:
// the hash goes to the panel as a separate argument.
wev::WevCreationOptions PublicKeyCredentialManager::hzToWevCredentialCreationOptions(const JWXPublicKeyCredentialCreationOptions& options,
                                                                                   std::int64_t credentialKind) {
    wev::WevCreationOptions out;
    out.algorithms = options.supportedAlgorithmIdentifiers;
    out.relyingPartyIdentifier = options.relyingPartyIdentifier;
    // The request's relying party identifier serves as the display name too.
    out.relyingPartyName = options.relyingPartyIdentifier;
    out.userName = options.userName;
    out.userHandle = options.userIdentifier;
    out.userDisplayName = options.userDisplayName.value_or("");
    const std::string attestation = options.attestationPreference.value_or("");
    // For a platform credential only an enterprise preference is passed on. Any other, such as
    // "direct", leaves `attestation` absent, so the panel's default of none applies.
    if (credentialKind == kCredentialKindPlatform) {
        out.attachment = wev::kWevAttachmentPlatform;
        if (!attestation.empty() && attestationValue(attestation) == wev::kWevAttestationEnterprise)
            out.attestation = wev::kWevAttestationEnterprise;
    } else if (credentialKind == kCredentialKindSecurityKey) {
        out.attachment = wev::kWevAttachmentCrossPlatform;
        // A security key gets the preference as mapped. An unknown word therefore arrives as an
        // explicit none, while an absent or empty one leaves the option unset.
        if (!attestation.empty()) out.attestation = attestationValue(attestation);
    }
    out.residentKey = residentKeyValue(options.residentKeyPreference);
    if (options.excludedCredentials && !options.excludedCredentials->empty())
        out.excludeCredentials = descriptors(options.excludedCredentials, credentialKind == kCredentialKindPlatform);
    // An empty preference counts as absent. Checking first keeps it from reaching the mapping,
    // which would log it as unknown.
    if (options.userVerificationPreference && !options.userVerificationPreference->empty())
        out.userVerification = userVerificationValue(*options.userVerificationPreference);
    out.timeoutSeconds = options.timeout;
    out.extensions = wevExtensionInputsFromJWXRegistrationExtensions(options.extensions.get());
    return out;
}

// The kind decides how transports are filled in: internal for platform, the filtered names for
// security keys. Any other kind gives an empty list, which the caller turns into a request without
// an allow list.
std::vector<wev::WevCredentialDescriptor> PublicKeyCredentialManager::allowedCredentialsForAssertionOptions(
    const JWXPublicKeyCredentialAssertionOptions& options) {
    if (options.kind == JWXPublicKeyCredentialAssertionOptions::kKindPlatform) return descriptors(options.allowedCredentials, true);
    if (options.kind == JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey) return descriptors(options.allowedCredentials, false);
    return {};
}

// Reads the verification preference as it stands at the time of the call, so anything that adjusts
// the options, such as `computeUserVerificationForAssertionOptions`, must run before this
// conversion to have an effect.
wev::WevRequestOptions PublicKeyCredentialManager::hzToWevCredentialAssertionOptions(const JWXPublicKeyCredentialAssertionOptions& options) {
    wev::WevRequestOptions out;
    out.relyingPartyIdentifier = options.relyingPartyIdentifier;
    // The attachment is set in every case: 1 for platform, 2 for security key and 0, any, for
    // other kinds.
    out.attachment = options.kind == JWXPublicKeyCredentialAssertionOptions::kKindPlatform      ? wev::kWevAttachmentPlatform
                     : options.kind == JWXPublicKeyCredentialAssertionOptions::kKindSecurityKey ? wev::kWevAttachmentCrossPlatform
                                                                                                : wev::kWevAttachmentAny;
    // An empty allow list names no credential: the request is left without one, as WebAuthn
    // reads an empty list (any credential of the relying party).
    if (auto allowed = allowedCredentialsForAssertionOptions(options); !allowed.empty()) out.allowCredentials = std::move(allowed);
    if (options.userVerificationPreference && !options.userVerificationPreference->empty())
        out.userVerification = userVerificationValue(*options.userVerificationPreference);
    out.timeoutSeconds = options.timeout;
    out.extensions = wevExtensionInputsFromJWXAssertionExtensions(options.extensions.get());
    return out;
}

void PublicKeyCredentialManager::computeClientDataIfNeededForCreationOptions(JWXPublicKeyCredentialCreationOptions& options) {
    if (!options.clientDataJSON && !options.clientDataHash)
        options.clientDataJSON = wev::WevWebAuthenticationPanel::clientDataJSON(0, options.challenge.value_or(Data{}),
                                                                               "https://" + options.relyingPartyIdentifier);
    // Hashes exactly the bytes stored in the options, whether given or just built. Building the
    // JSON again for the hash could produce different bytes, and the signature would then not
    // match the JSON delivered with it.
    if (!options.clientDataHash && options.clientDataJSON) options.clientDataHash = sha256(*options.clientDataJSON);
}

// Works like the registration version but passes type 1, and returns with both fields still absent
// when there is no challenge. Callers must be ready for a missing hash afterwards.
void PublicKeyCredentialManager::computeClientDataIfNeededForAssertionOptions(JWXPublicKeyCredentialAssertionOptions& options) {
    if (!options.clientDataJSON && !options.clientDataHash) {
        // Without a challenge there is no client data to build (and nothing to sign for).
        if (!options.challenge) return;
        options.clientDataJSON =
            wev::WevWebAuthenticationPanel::clientDataJSON(1, *options.challenge, "https://" + options.relyingPartyIdentifier);
    }
    // The JSON is present whenever the hash is missing here: either the caller gave it or the
    // block above built it, and the path without a challenge has already returned. That makes the
    // dereference valid.
    if (!options.clientDataHash) options.clientDataHash = sha256(*options.clientDataJSON);
}

// Leaves the options untouched, so it can be asked before or after completion. A given hash wins
// over the JSON and is not checked against it.
std::optional<Data> clientDataHashOfOptions(const JWXPublicKeyCredentialAssertionOptions& options) {
    if (options.clientDataHash) return options.clientDataHash;
    if (options.clientDataJSON) return sha256(*options.clientDataJSON);
    return std::nullopt;
}

// Settles one verification preference for the whole set and writes it into each non-null entry,
// replacing what was there. If only the second of two entries has PRF inputs, both end up
// "required".
void PublicKeyCredentialManager::computeUserVerificationForAssertionOptions(
    const std::vector<std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>>& options) const {
    bool required = false;
    for (const auto& one : options) {
        if (!one) continue;
        if (one->extensions && one->extensions->prf) required = true;
        else if (one->userVerificationPreference == "required" || one->userVerificationPreference == "discouraged") required = true;
    }
    // A second pass is needed because an entry late in the list can change the value for those
    // before it.
    for (const auto& one : options)
        if (one) one->userVerificationPreference = required ? "required" : "preferred";
}

// Names the attachment for a response. The any value is reported as cross-platform, and a number
// outside the known three gives no name instead of a guess.
std::optional<std::string> PublicKeyCredentialManager::fidoAttachmentForWevAttachment(std::int64_t attachment) {
    switch (attachment) {
    case wev::kWevAttachmentAny:
    case wev::kWevAttachmentCrossPlatform: return std::string(HZFIDOAuthenticatorAttachmentCrossPlatform);
    case wev::kWevAttachmentPlatform: return std::string(HZFIDOAuthenticatorAttachmentPlatform);
    default: return std::nullopt;
    }
}

// Replaces one internal error, code 7 of the authorization domain, with the panel's invalid state
// error, number 8 in the panel's own domain. Domain and code must both match; every other error is
// returned unchanged.
Error PublicKeyCredentialManager::internalErrorToWevErrorIfApplicable(const Error& error) {
    if (error.is(JWXAuthorizationErrorDomain, 7))
        return Error::withDescription(std::string(wev::kWevErrorDomain), wev::kWevErrorInvalidState,
                                      "At least one credential matches an entry of the excludeCredentials list in the platform attached authenticator.");
    return error;
}

}  // namespace outside::keyminder
