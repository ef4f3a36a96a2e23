/*
 * Runs one WebAuthn ceremony, an assertion or a registration, on a connected security key and
 * answers through the caller's completion. A ceremony checks its input, takes a device, builds a
 * request and hands an `attempt` to Impl::run, which works on a serial device queue, returns to
 * the main queue and repeats with a PIN when the key wants one. The blocks hold Impl and not the
 * panel, so the panel may go away meanwhile. A started ceremony ends in Impl::finish. The static
 * functions build client data, extract extension outputs and reach a process-wide local
 * authenticator.
 */
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

#include <cstdio>
#include <mutex>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Crypto/CborItem.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Dispatch/Queue.h"
#include "Keyminder/WebAuthnPanel/WevFido2Device.h"

namespace outside::wev {
namespace {

Error panelError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(kWevErrorDomain), code, std::move(description));
}

// Writes a CBOR item head: the major type in the top three bits, then the length in its shortest
// form, as canonical CBOR needs. A length under 24 sits in the first byte; otherwise 24 to 27
// there announces 1, 2, 4 or 8 big-endian bytes. Major type 2 with length 300 gives 0x59 0x01
// 0x2c.
void appendHead(Data& out, std::uint8_t major, std::uint64_t length) {
    const std::uint8_t type = static_cast<std::uint8_t>(major << 5);
    if (length < 24) {
        out.push_back(static_cast<std::uint8_t>(type | length));
        return;
    }
    int bytes = length <= 0xff ? 1 : length <= 0xffff ? 2 : length <= 0xffffffffULL ? 4 : 8;
    out.push_back(static_cast<std::uint8_t>(type | (bytes == 1 ? 24 : bytes == 2 ? 25 : bytes == 4 ? 26 : 27)));
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
}

void appendText(Data& out, std::string_view text) {
    appendHead(out, 3, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// {"fmt": "none", "attStmt": {}, "authData": ...}, keys in canonical order. The key's own
// attestation is not passed on: callers of this panel ask for none.
Data noneAttestationObject(const Data& authenticatorData) {
    Data out;
    // Major type 5 is a map, here of three pairs; the count must change with any key added below.
    // The shorter key goes first: fmt, attStmt, authData.
    appendHead(out, 5, 3);
    appendText(out, "fmt");
    appendText(out, "none");
    appendText(out, "attStmt");
    appendHead(out, 5, 0);
    appendText(out, "authData");
    appendHead(out, 2, authenticatorData.size());
    out.insert(out.end(), authenticatorData.begin(), authenticatorData.end());
    return out;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and fall into the
    // control character branch; they pass through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// An empty result means the delegate is told nothing. The device queue's PIN errors are dealt with
// in run before this is asked.
std::optional<std::int64_t> updateForDeviceError(const Error& error) {
    if (error.domain != kDeviceErrorDomain) return std::nullopt;
    switch (error.code) {
    case kDeviceErrorPINInvalid: return kUpdatePINInvalid;
    case kDeviceErrorNoCredentials: return kUpdateNoCredentialsFound;
    case kDeviceErrorExcluded: return kUpdateExcludeCredentialsMatched;
    default: return std::nullopt;
    }
}

// Overwrites a text that held a PIN, its whole buffer, and empties it.
void wipePIN(std::string& pin) {
    crypto::secureWipe(pin.data(), pin.capacity());
    pin.clear();
}

// Turns a device error into the one the caller sees. Excluded and cancelled keep codes of their
// own; a wrong PIN, no credentials and the rest become kWevErrorNotAllowed with the device's text.
Error ceremonyError(const Error& deviceError) {
    if (deviceError.is(kDeviceErrorDomain, kDeviceErrorExcluded))
        return panelError(kWevErrorInvalidState, "A credential of the exclude list is on the security key.");
    if (deviceError.is(kDeviceErrorDomain, kDeviceErrorCancelled)) return panelError(kWevErrorCancelled, "Cancelled.");
    return panelError(kWevErrorNotAllowed, deviceError.localizedDescription());
}

// What one assertion attempt got from the key, and whether it took the legacy application
// identifier as the relying party to get it.
struct AssertionAttempt {
    std::vector<DeviceAssertion> assertions;
    bool usedAppID = false;
};

// The legacy application identifier a request may fall back on: an "https" URL of the relying
// party's own site. Any other would let a page sign in with another site's keys.
std::optional<std::string> usableAppID(const WevRequestOptions& options) {
    const auto& appid = options.extensions.appid;
    // Legacy credentials cannot be discovered: only named ones can be found under it.
    if (!appid || !options.allowCredentials || options.allowCredentials->empty()) return std::nullopt;
    auto url = URL::parse(*appid);
    if (!url || url->scheme() != "https" || !url->host()) return std::nullopt;
    const auto& host = *url->host();
    // An equal host is accepted without asking highLevelDomain, so a name for which that gives
    // nothing still passes.
    if (host == options.relyingPartyIdentifier) return appid;
    auto site = highLevelDomain(host);
    // Both hosts must share a site. With the relying party example.com, a URL on login.example.com
    // passes if both reduce to example.com, and one on example.org does not. A host without a site
    // is refused first, since two missing values would compare equal.
    if (!site || site != highLevelDomain(options.relyingPartyIdentifier)) return std::nullopt;
    return appid;
}

}  // namespace

struct WevWebAuthenticationPanel::Impl : std::enable_shared_from_this<Impl> {
    DeviceSource devices;
    // Serial, so an attempt and the retry count read after it do not overlap with the next
    // attempt, and the blocking key calls stay off the main queue.
    dispatch::QueuePtr deviceQueue = dispatch::Queue::makeSerial("WevWebAuthenticationPanel.device");
    std::weak_ptr<WevWebAuthenticationPanelDelegate> delegate;
    WevWebAuthenticationPanel* owner = nullptr;  // valid while the panel lives; main queue only
    std::shared_ptr<WevAuthenticatorDevice> device;  // main queue only
    bool started = false;
    bool finished = false;                            // main queue only
    std::function<void(const Error&)> failPending;    // completes the pending ceremony with an error

    // Null once the panel is destroyed, even if the delegate still lives, so a non-null answer
    // also means that `*owner` may be used.
    std::shared_ptr<WevWebAuthenticationPanelDelegate> liveDelegate() const { return owner ? delegate.lock() : nullptr; }

    // Ends the ceremony once: `deliver` calls the caller's completion; then the dismissal.
    void finish(std::int64_t result, const std::function<void()>& deliver) {
        if (finished) return;
        // Set before `deliver`, so a completion that calls cancel() finds the ceremony over and is
        // not answered twice.
        finished = true;
        failPending = nullptr;
        deliver();
        // Looked up after the completion has run, since that may have released the panel; the
        // delegate is then not called.
        if (auto d = liveDelegate()) d->panelDismiss(*owner, result);
    }

    void update(std::int64_t value) {
        if (auto d = liveDelegate()) d->panelUpdate(*owner, value);
    }

    // Runs `attempt` on the device queue; on a PIN error asks the delegate (main queue) and
    // tries again with the PIN given; the outcome arrives on the main queue. The PIN is held
    // once, shared by the steps that need it, and wiped when the last of them lets go.
    using HeldPIN = std::shared_ptr<const std::optional<std::string>>;

    static HeldPIN holdPIN(std::string& entered) {
        // The text is copied into shared storage and the original wiped at once. The deleter wipes
        // the copy wherever the last reference is dropped, so also when the ceremony ended in the
        // meantime.
        auto* held = new std::optional<std::string>(entered);
        wipePIN(entered);
        return HeldPIN(held, [](std::optional<std::string>* pin) {
            if (*pin) wipePIN(**pin);
            delete pin;
        });
    }

    // The first call of a ceremony has no PIN. If the key answers that one is required and 8 tries
    // are left, the delegate is asked with 8, and the text entered starts run again; a wrong PIN
    // reports kUpdatePINInvalid and asks again with the new count. `attempt` runs on the device
    // queue and so must not touch the main-queue state; `done` runs on the main queue and is not
    // called once the ceremony has finished.
    template <typename T>
    void run(std::function<Result<T>(WevAuthenticatorDevice&, const std::optional<std::string>&)> attempt, HeldPIN pin,
             std::function<void(Result<T>, bool usedPIN)> done) {
        auto self = shared_from_this();
        auto dev = device;
        if (!pin) pin = std::make_shared<const std::optional<std::string>>();
        deviceQueue->async([self, dev, attempt, pin, done] {
            auto result = attempt(*dev, *pin);
            // Read here and not on the main queue, because it talks to the key again and can
            // block. Other failures skip it.
            const auto retries = (!result && (result.error().is(kDeviceErrorDomain, kDeviceErrorPINRequired) ||
                                              result.error().is(kDeviceErrorDomain, kDeviceErrorPINInvalid)))
                                     ? dev->pinRetries()
                                     : std::nullopt;
            dispatch::Queue::main()->async([self, result = std::move(result), retries, attempt, pin, done]() mutable {
                // cancel() has answered the caller by then, so the late result is dropped.
                if (self->finished) return;
                const bool usedPIN = pin->has_value();
                pin.reset();  // the key has had it; nothing below needs it again
                if (!result && (result.error().is(kDeviceErrorDomain, kDeviceErrorPINRequired) ||
                                result.error().is(kDeviceErrorDomain, kDeviceErrorPINInvalid))) {
                    if (result.error().code == kDeviceErrorPINInvalid) self->update(kUpdatePINInvalid);
                    // With no tries left another PIN cannot help, so the error goes to `done`
                    // without a new prompt. A count that could not be read is not zero and still
                    // leads to a prompt.
                    if (retries && *retries == 0) {
                        self->update(kUpdatePINBlocked);
                        return done(std::move(result), usedPIN);
                    }
                    auto d = self->liveDelegate();
                    if (!d) return done(std::move(result), usedPIN);
                    // A count of 0 passed here means unknown, since a known zero has returned
                    // above.
                    d->panelRequestPIN(*self->owner, retries.value_or(0), [self, attempt, done](std::string entered) {
                        auto held = holdPIN(entered);
                        // The answer may come on another thread or after a cancel, so it is taken
                        // to the main queue and `finished` is tested again.
                        dispatch::Queue::main()->async([self, attempt, done, held] {
                            if (self->finished) return;
                            // No entry counts as cancelling: ceremonyError turns this code into
                            // kWevErrorCancelled, and the key is not asked again.
                            if (!held->has_value() || (*held)->empty()) {
                                return done(Error::withDescription(std::string(kDeviceErrorDomain), kDeviceErrorCancelled,
                                                                   "No PIN was entered."),
                                            false);
                            }
                            self->run<T>(attempt, held, done);
                        });
                    });
                    return;
                }
                if (!result) {
                    if (auto value = updateForDeviceError(result.error())) self->update(*value);
                }
                done(std::move(result), usedPIN);
            });
        });
    }

    // Takes the first key listed and keeps it for the retries and cancel(). With several, the
    // delegate is told, but the list's order decides.
    bool takeDevice() {
        auto all = devices ? devices() : std::vector<std::shared_ptr<WevAuthenticatorDevice>>{};
        if (all.empty()) return false;
        if (all.size() > 1) update(kUpdateMultipleKeys);
        device = all.front();
        return true;
    }
};

std::shared_ptr<WevWebAuthenticationPanel> WevWebAuthenticationPanel::make() { return make(&WevFido2Device::connectedDevices); }

std::shared_ptr<WevWebAuthenticationPanel> WevWebAuthenticationPanel::make(DeviceSource devices) {
    return std::shared_ptr<WevWebAuthenticationPanel>(new WevWebAuthenticationPanel(std::move(devices)));
}

WevWebAuthenticationPanel::WevWebAuthenticationPanel(DeviceSource devices) : impl_(std::make_shared<Impl>()) {
    impl_->devices = std::move(devices);
    impl_->owner = this;
}

WevWebAuthenticationPanel::~WevWebAuthenticationPanel() {
    // Cleared first, so blocks still in flight find no delegate. The device cancel then asks a
    // waiting request to return, and its result can still reach the caller's completion through
    // the Impl that the blocks hold.
    impl_->owner = nullptr;
    if (impl_->device && !impl_->finished) impl_->device->cancel();
}

void WevWebAuthenticationPanel::setDelegate(std::weak_ptr<WevWebAuthenticationPanelDelegate> delegate) {
    impl_->delegate = std::move(delegate);
}

void WevWebAuthenticationPanel::getAssertion(std::int64_t, Data clientDataHash, WevRequestOptions options,
                                             AssertionCompletion completion) {
    // This local reference keeps Impl alive if the completion releases the panel while finish is
    // still running.
    auto impl = impl_;
    auto shared = std::make_shared<AssertionCompletion>(std::move(completion));
    // Answered directly and not through finish, which would end the ceremony already running.
    if (impl->started) return (*shared)(panelError(kWevErrorUnknown, "The panel already ran a ceremony."));
    impl->started = true;
    impl->failPending = [shared](const Error& error) { (*shared)(error); };
    if (clientDataHash.size() != 32) {
        return impl->finish(1, [&] { (*shared)(panelError(kWevErrorUnknown, "The client data hash must be 32 bytes.")); });
    }
    if (!impl->takeDevice()) {
        return impl->finish(1, [&] { (*shared)(panelError(kWevErrorNotAllowed, "No security key is connected.")); });
    }
    DeviceAssertionRequest request;
    request.relyingPartyIdentifier = options.relyingPartyIdentifier;
    request.clientDataHash = std::move(clientDataHash);
    if (options.allowCredentials)
        for (const auto& descriptor : *options.allowCredentials) request.allowedCredentialIDs.push_back(descriptor.identifier);
    request.requireUserVerification = options.userVerification == kWevUserVerificationRequired;
    const bool appidRequested = options.extensions.appid.has_value();
    const auto appID = usableAppID(options);
    // The fallback runs within one attempt, so "no credentials" is told only when neither
    // identifier found one, and a PIN entered for the first serves the second.
    std::function<Result<AssertionAttempt>(WevAuthenticatorDevice&, const std::optional<std::string>&)> attempt =
        [request, appID](WevAuthenticatorDevice& device, const std::optional<std::string>& pin) -> Result<AssertionAttempt> {
        // A copy for each attempt: the captured request stays without a PIN, and the copy's PIN is
        // wiped after its last use, before either return path.
        auto withPIN = request;
        withPIN.pin = pin;
        auto found = device.getAssertion(withPIN);
        // The lack of a credential can show in two ways, as an error or as an empty list.
        const bool noCredential = found ? found.value().empty() : found.error().is(kDeviceErrorDomain, kDeviceErrorNoCredentials);
        // An identifier equal to the relying party's would only repeat the same query. A PIN error
        // also returns here, and run then repeats the whole attempt with the PIN.
        if (!noCredential || !appID || *appID == request.relyingPartyIdentifier) {
            if (withPIN.pin) wipePIN(*withPIN.pin);
            if (!found) return found.error();
            return AssertionAttempt{std::move(found.value()), false};
        }
        withPIN.relyingPartyIdentifier = *appID;
        auto legacy = device.getAssertion(withPIN);
        if (withPIN.pin) wipePIN(*withPIN.pin);
        if (!legacy) return legacy.error();
        return AssertionAttempt{std::move(legacy.value()), true};
    };
    impl->run<AssertionAttempt>(attempt, nullptr, [impl, shared, appidRequested](Result<AssertionAttempt> result, bool usedPIN) {
        // An empty list counts as a failure, so below this there is at least one response.
        if (!result || result.value().assertions.empty()) {
            Error error = result ? panelError(kWevErrorNotAllowed, "The security key has no credential for this request.")
                                 : ceremonyError(result.error());
            return impl->finish(1, [&] { (*shared)(error); });
        }
        if (usedPIN) impl->update(kUpdatePINAccepted);
        std::vector<std::shared_ptr<WevAssertionResponse>> responses;
        const bool usedAppID = result.value().usedAppID;
        for (auto& one : result.value().assertions) {
            auto response = std::make_shared<WevAssertionResponse>();
            response->authenticatorData = std::move(one.authenticatorData);
            response->signature = std::move(one.signature);
            response->userHandle = std::move(one.userHandle);
            response->rawId = std::move(one.credentialID);
            response->name = std::move(one.name);
            response->displayName = std::move(one.displayName);
            response->transports = {kWevTransportUSB};
            // Asked for, the flag is always answered: false tells the site its own identifier served.
            if (appidRequested) response->clientExtensionOutputs = Value::Dictionary{{"appid", Value(usedAppID)}};
            responses.push_back(std::move(response));
        }
        if (responses.size() == 1) {
            auto only = responses.front();
            return impl->finish(0, [&] { (*shared)(only); });
        }
        auto d = impl->liveDelegate();
        if (!d) return impl->finish(1, [&] { (*shared)(panelError(kWevErrorNotAllowed, "Nothing was chosen.")); });
        // The key has already signed these; the delegate only chooses which one the caller
        // receives. If cancel() comes first, a later choice has no effect, because finish does
        // nothing by then.
        d->panelSelectAssertionResponse(*impl->owner, responses, kSourceSecurityKey,
                                        [impl, shared](std::shared_ptr<WevAssertionResponse> chosen) {
                                            dispatch::Queue::main()->async([impl, shared, chosen] {
                                                if (chosen) return impl->finish(0, [&] { (*shared)(chosen); });
                                                impl->finish(1, [&] { (*shared)(panelError(kWevErrorNotAllowed, "Nothing was chosen.")); });
                                            });
                                        });
    });
}

void WevWebAuthenticationPanel::makeCredential(std::int64_t, Data clientDataHash, WevCreationOptions options,
                                               RegistrationCompletion completion) {
    auto impl = impl_;
    auto shared = std::make_shared<RegistrationCompletion>(std::move(completion));
    if (impl->started) return (*shared)(panelError(kWevErrorUnknown, "The panel already ran a ceremony."));
    impl->started = true;
    impl->failPending = [shared](const Error& error) { (*shared)(error); };
    if (clientDataHash.size() != 32) {
        return impl->finish(1, [&] { (*shared)(panelError(kWevErrorUnknown, "The client data hash must be 32 bytes.")); });
    }
    // An empty list accepts ES256, which is -7 in COSE and the type the key is asked to create. A
    // list of -257 and -7 passes; -257 alone is refused before a key is looked for.
    bool es256 = options.algorithms.empty();
    for (auto alg : options.algorithms) es256 = es256 || alg == -7;
    if (!es256) return impl->finish(1, [&] { (*shared)(panelError(kWevErrorNotAllowed, "No supported algorithm was offered.")); });
    if (!impl->takeDevice()) {
        return impl->finish(1, [&] { (*shared)(panelError(kWevErrorNotAllowed, "No security key is connected.")); });
    }
    DeviceRegistrationRequest request;
    request.relyingPartyIdentifier = options.relyingPartyIdentifier;
    request.relyingPartyName = options.relyingPartyName.empty() ? options.relyingPartyIdentifier : options.relyingPartyName;
    request.clientDataHash = std::move(clientDataHash);
    request.userHandle = options.userHandle;
    request.userName = options.userName;
    request.userDisplayName = options.userDisplayName;
    for (const auto& descriptor : options.excludeCredentials) request.excludedCredentialIDs.push_back(descriptor.identifier);
    // The device request knows only yes or no, so a preference is sent as a yes.
    request.residentKey = options.residentKey == kWevResidentKeyRequired || options.residentKey == kWevResidentKeyPreferred;
    request.requireUserVerification = options.userVerification == kWevUserVerificationRequired;
    std::function<Result<DeviceRegistration>(WevAuthenticatorDevice&, const std::optional<std::string>&)> attempt =
        [request](WevAuthenticatorDevice& device, const std::optional<std::string>& pin) {
            auto withPIN = request;
            withPIN.pin = pin;
            auto result = device.makeCredential(withPIN);
            if (withPIN.pin) wipePIN(*withPIN.pin);
            return result;
        };
    impl->run<DeviceRegistration>(attempt, nullptr, [impl, shared](Result<DeviceRegistration> result, bool usedPIN) {
        if (!result) {
            Error error = ceremonyError(result.error());
            return impl->finish(1, [&] { (*shared)(error); });
        }
        if (usedPIN) impl->update(kUpdatePINAccepted);
        auto response = std::make_shared<WevRegistrationResponse>();
        response->rawId = result.value().credentialID;
        response->attestationObject = noneAttestationObject(result.value().authenticatorData);
        response->extensionOutputsCBOR = WevWebAuthenticationPanel::authenticatorExtensionOutputs(result.value().authenticatorData);
        response->transports = {kWevTransportUSB};
        impl->finish(0, [&] { (*shared)(response); });
    });
}

void WevWebAuthenticationPanel::cancel() {
    auto impl = impl_;
    if (impl->finished) return;
    if (impl->device) impl->device->cancel();
    // Copied out first, because finish clears failPending before it calls the function given here.
    auto fail = impl->failPending;
    impl->finish(1, [&] {
        if (fail) fail(panelError(kWevErrorCancelled, "The ceremony was cancelled."));
    });
}

// Walks authenticator data up to the extension outputs at its end and returns those bytes
// undecoded. The result is empty when the flag is not set or the data ends too early.
Data WevWebAuthenticationPanel::authenticatorExtensionOutputs(const Data& authenticatorData) {
    constexpr std::size_t kFixedLength = 37;  // rpIdHash, flags, counter
    constexpr std::uint8_t kAttested = 0x40, kExtensions = 0x80;
    // The size is tested first, which makes it valid to read the flags at index 32, right after
    // the 32-byte hash.
    if (authenticatorData.size() <= kFixedLength || !(authenticatorData[32] & kExtensions)) return {};
    std::size_t offset = kFixedLength;
    if (authenticatorData[32] & kAttested) {
        offset += 16;  // AAGUID
        if (authenticatorData.size() < offset + 2) return {};
        // A big-endian length. With 0x00 0x20 the identifier has 32 bytes, so the public key
        // starts at 37 + 16 + 2 + 32 = 87; if that takes 77 bytes, the extensions start at 164.
        const std::size_t idLength = (std::size_t(authenticatorData[offset]) << 8) | authenticatorData[offset + 1];
        offset += 2 + idLength;
        if (authenticatorData.size() <= offset) return {};
        std::size_t consumed = 0;
        // No length is stored for the public key, so it has to be decoded to learn where it ends.
        auto key = crypto::cbor::loadPrefix(std::span(authenticatorData).subspan(offset), consumed);
        if (!key) return {};
        offset += consumed;
    }
    if (offset >= authenticatorData.size()) return {};
    return Data(authenticatorData.begin() + static_cast<std::ptrdiff_t>(offset), authenticatorData.end());
}

namespace {

struct LocalAuthenticatorSlot {
    std::mutex mutex;
    std::shared_ptr<WevLocalAuthenticator> authenticator;
};

// Created on first use, which the language makes thread-safe, and shared by all panels of the
// process.
LocalAuthenticatorSlot& localAuthenticatorSlot() {
    static LocalAuthenticatorSlot slot;
    return slot;
}

// Returns a copy taken under the lock, so a lookup or deletion runs without holding it and keeps
// its authenticator alive if another is set meanwhile.
std::shared_ptr<WevLocalAuthenticator> localAuthenticator() {
    auto& slot = localAuthenticatorSlot();
    std::lock_guard lock(slot.mutex);
    return slot.authenticator;
}

}  // namespace

void WevWebAuthenticationPanel::setLocalAuthenticator(std::shared_ptr<WevLocalAuthenticator> authenticator) {
    auto& slot = localAuthenticatorSlot();
    std::lock_guard lock(slot.mutex);
    slot.authenticator = std::move(authenticator);
}

Result<Value::Array> WevWebAuthenticationPanel::getAllLocalAuthenticatorCredentialsWithRPID(const std::string& relyingPartyIdentifier) {
    auto authenticator = localAuthenticator();
    // No authenticator reads as no credentials, whereas the deletion below reports an error, since
    // nothing could be deleted.
    if (!authenticator) return Value::Array{};
    return authenticator->credentialsForRelyingParty(relyingPartyIdentifier);
}

Status WevWebAuthenticationPanel::deleteLocalAuthenticatorCredentialWithID(const Data& credentialID) {
    auto authenticator = localAuthenticator();
    if (!authenticator) return Error::withDescription(std::string(kWevErrorDomain), kWevErrorUnknown, "There is no local authenticator.");
    return authenticator->deleteCredential(credentialID);
}

// The client data hash is taken over exact bytes, so a change of key order or spacing changes it;
// hash what is returned and do not build the text again. Type 0 means registration and any other
// value an assertion. The challenge bytes 1, 2, 3 appear as "AQID".
Data WevWebAuthenticationPanel::clientDataJSON(std::int64_t type, const Data& challenge, const std::string& origin) {
    const std::string text = std::string("{\"type\":") + (type == 0 ? "\"webauthn.create\"" : "\"webauthn.get\"") +
                             ",\"challenge\":" + jsonString(base64URLEncode(challenge)) + ",\"origin\":" + jsonString(origin) +
                             ",\"crossOrigin\":false}";
    return Data(text.begin(), text.end());
}

}  // namespace outside::wev
