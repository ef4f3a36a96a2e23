/*
 * Asks the account service to verify a passkey sign-in and turns its asynchronous reply into bytes
 * for a caller that blocks. The account's altDSID is looked up first, then a request dictionary is
 * built and passed to verify, whose completion fills a shared Slot while the caller waits on it.
 * Failures come back as bytes of the same form, so callers have no separate error path to handle.
 */
#include "Keyminder/AccountPasskeyToken.h"

#include <condition_variable>
#include <mutex>

#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/VendorAccounts/PasskeyController.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace outside::keyminder {

using log::Priv;

namespace {

// Only the JSON step can fail here. As an example, {"a":"b"} is 9 bytes and becomes the 12
// characters eyJhIjoiYiJ9.
Result<Data> base64JSON(const Value& value) {
    auto json = outside::json::encode(value);
    if (!json) return json.error();
    const std::string text = base64Encode(crypto::asBytes(*json));
    return Data(text.begin(), text.end());
}

Data errorResult(std::string message) { return accountPasskeyErrorBlob(std::move(message)); }

// Carries the reply from the completion's thread to the waiting one. The mutex guards both `done`
// and `bytes`, and `done` is what the wait tests.
struct Slot {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::optional<Data> bytes;
};

}  // namespace

std::optional<std::string> VendorAccountPasskeyService::primaryAccountAltDSID() {
    auto primary = vendoraccounts::VendorAccountStore::defaultStore()->primaryAccount();
    if (!primary) return std::nullopt;
    return primary->altDSID;
}

void VendorAccountPasskeyService::verify(const std::string& altDSID, const Value::Dictionary& appProvidedData,
                                         std::function<void(std::optional<Value::Dictionary>, std::optional<Error>)> completion) {
    vendoraccounts::PasskeySetupContext context(altDSID);
    context.appProvidedData = appProvidedData;
    vendoraccounts::PasskeyController().verifyWithContext(context, std::move(completion));
}

Data accountPasskeyErrorBlob(std::string message) {
    Value::Dictionary d;
    d["com.zantic.passkey.error"] = Value(std::move(message));
    // A dictionary of one string always serialises.
    return base64JSON(Value(std::move(d))).valueOr(Data{});
}

// The calling thread sleeps here, so the service must be able to complete on another thread or
// before verify returns. A completion queued for this very thread would not run until the wait had
// timed out.
Data fetchZanticIDPasskeyToken(const Data& clientDataHash, const JWXPublicKeyCredentialAssertionExtensionInputs& inputs,
                               const std::shared_ptr<AccountPasskeyService>& service, std::chrono::milliseconds timeout) {
    authorizationLog().info("Fetching Zantic ID passkey token.", {});
    // A null service is handled like a missing primary account: verify is not called and an error
    // blob returns at once.
    auto altDSID = service ? service->primaryAccountAltDSID() : std::nullopt;
    if (!altDSID) {
        authorizationLog().notice("Could not determine altDSID", {});
        return errorResult("Received nil altDSID from Acctwell.");
    }
    Value::Dictionary inner;
    inner["clientDataHash"] = Value(base64URLEncode(clientDataHash, true));
    inner["type"] = Value("passkey");
    // The service evaluates PRF as the authenticator would: over the first salt, not the input.
    if (inputs.prf && inputs.prf->inputValues)
        inner["prfExtension"] = Value(base64URLEncode(inputs.prf->inputValues->salt1(), true));
    Value::Dictionary appProvided;
    appProvided["apd"] = Value(std::move(inner));

    // Shared with the completion, so a reply that comes after the timeout still writes into live
    // memory.
    auto slot = std::make_shared<Slot>();
    service->verify(*altDSID, appProvided, [slot](std::optional<Value::Dictionary> answer, std::optional<Error> error) {
        Data bytes;
        // An answer wins even if an error came with it. The error is examined only without an
        // answer, and having neither gets a message of its own.
        if (answer) {
            authorizationLog().info("Received blob", {});
            auto written = base64JSON(Value(std::move(*answer)));
            if (written) {
                bytes = std::move(*written);
            } else {
                authorizationLog().error("Unable to verify Zantic ID passkey: {}", {Priv(written.error().debugDescription())});
                bytes = errorResult("Failed to serialize response.");
            }
        } else if (!error) {
            authorizationLog().error("Did not receive error", {});
            bytes = errorResult("Received empty largeBlob from Acctwell.");
        } else {
            authorizationLog().error("Received error: {}", {Priv(lumora_privacyPreservingDescription(*error))});
            // The vendor's own account site asked, about its own service: it gets the whole
            // error (domain, code and details), which tells its failures apart.
            bytes = errorResult(error->debugDescription());
        }
        // The bytes are made before locking, so encoding and logging do not hold the mutex. Both
        // fields change under one lock, so the waiter cannot see `done` without the bytes.
        std::lock_guard lock(slot->mutex);
        slot->bytes = std::move(bytes);
        slot->done = true;
        slot->answered.notify_all();
    });
    // Locked only after verify has returned, so a completion run inside verify can take the mutex
    // itself. The wait tests `done` before sleeping, so such an early reply is returned without
    // delay.
    std::unique_lock lock(slot->mutex);
    if (!slot->answered.wait_for(lock, timeout, [&] { return slot->done; })) {
        authorizationLog().fault("Timed out waiting for tolvd response", {});
        // The lock is held again after a timeout and until the return value has been copied, so a
        // late reply cannot alter what the caller gets.
        slot->bytes = errorResult("tolvd timeout");
    }
    if (slot->bytes) return *slot->bytes;
    return errorResult("Unknown error fetching largeBlob.");
}

Data PublicKeyCredentialManager::fetchZanticIDPasskeyToken(const Data& clientDataHash,
                                                           const JWXPublicKeyCredentialAssertionExtensionInputs& extensionInputs) {
    // Uses a new service object for each call and the default timeout.
    return outside::keyminder::fetchZanticIDPasskeyToken(clientDataHash, extensionInputs, std::make_shared<VendorAccountPasskeyService>());
}

}  // namespace outside::keyminder
