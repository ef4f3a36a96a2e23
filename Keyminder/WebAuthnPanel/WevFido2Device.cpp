/*
 * Talks to a FIDO security key through libfido2 and turns its C objects and status codes into the
 * panel's own results. Each ceremony goes through withOpenDevice, which opens the key by its path,
 * publishes the handle for cancel(), runs the given body and closes the key again. A request
 * blocks the thread that makes it, so cancel() has to come from another; the two share `running`
 * under the mutex in Impl.
 */
#include "Keyminder/WebAuthnPanel/WevFido2Device.h"

#include <cbor.h>
#include <fido.h>

#include <mutex>

namespace outside::wev {
namespace {

// A device that never answers must not hold the panel's worker for ever.
constexpr int kDeviceTimeoutMilliseconds = 60'000;
// The list is allocated, filled and freed with this same count; a seventeenth key is not listed.
constexpr std::size_t kMaxDevices = 16;

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { fido_init(0); });
}

// Keeps the statuses the panel reacts to as distinct codes and folds the rest into
// kDeviceErrorOther, with libfido2's text as the description. FIDO_ERR_PIN_INVALID, for example,
// makes the panel ask for the PIN again, while an unlisted status ends the ceremony.
Error deviceError(int status) {
    std::int64_t code = kDeviceErrorOther;
    switch (status) {
    case FIDO_ERR_PIN_REQUIRED: code = kDeviceErrorPINRequired; break;
    case FIDO_ERR_PIN_INVALID: code = kDeviceErrorPINInvalid; break;
    case FIDO_ERR_NO_CREDENTIALS: code = kDeviceErrorNoCredentials; break;
    case FIDO_ERR_CREDENTIAL_EXCLUDED: code = kDeviceErrorExcluded; break;
    case FIDO_ERR_KEEPALIVE_CANCEL: code = kDeviceErrorCancelled; break;
    default: break;
    }
    return Error::withDescription(std::string(kDeviceErrorDomain), code, fido_strerr(status));
}

// Copies, because the pointers belong to a libfido2 object that is freed when the request ends. A
// null pointer gives empty data.
Data bytes(const unsigned char* ptr, std::size_t len) { return ptr ? Data(ptr, ptr + len) : Data{}; }

// libfido2 hands out authenticator data wrapped in a CBOR byte string.
Data unwrapByteString(const Data& encoded) {
    cbor_load_result result{};
    cbor_item_t* item = cbor_load(encoded.data(), encoded.size(), &result);
    Data out;
    // The bytes 0x58 0x25 followed by 37 more come out as those 37. Input that does not parse, or
    // is another CBOR type, leaves the result empty and raises no error.
    if (item && result.error.code == CBOR_ERR_NONE && cbor_isa_bytestring(item) && cbor_bytestring_is_definite(item))
        out.assign(cbor_bytestring_handle(item), cbor_bytestring_handle(item) + cbor_bytestring_length(item));
    if (item) cbor_decref(&item);
    return out;
}

// Cleans up on every way out of withOpenDevice. `open` is set only after fido_dev_open succeeds,
// so a handle that failed to open is freed without being closed.
struct DeviceHandle {
    fido_dev_t* dev = fido_dev_new();
    bool open = false;
    ~DeviceHandle() {
        if (open) fido_dev_close(dev);
        fido_dev_free(&dev);
    }
};

}  // namespace

struct WevFido2Device::Impl {
    std::string path;
    std::mutex mutex;
    fido_dev_t* running = nullptr;  // the device of the ceremony in progress, for cancel()
};

std::vector<std::shared_ptr<WevAuthenticatorDevice>> WevFido2Device::connectedDevices() {
    initialiseOnce();
    std::vector<std::shared_ptr<WevAuthenticatorDevice>> out;
    fido_dev_info_t* list = fido_dev_info_new(kMaxDevices);
    if (!list) return out;
    std::size_t found = 0;
    if (fido_dev_info_manifest(list, kMaxDevices, &found) == FIDO_OK) {
        for (std::size_t i = 0; i < found; ++i) {
            // The path belongs to the list, so the new device takes its own copy before the list
            // is freed below.
            if (const char* path = fido_dev_info_path(fido_dev_info_ptr(list, i)))
                out.push_back(std::make_shared<WevFido2Device>(path));
        }
    }
    fido_dev_info_free(&list, kMaxDevices);
    return out;
}

WevFido2Device::WevFido2Device(std::string path) : impl_(std::make_unique<Impl>()) { impl_->path = std::move(path); }
WevFido2Device::~WevFido2Device() = default;

// Runs `body` on a freshly opened key and returns its result. A failed allocation or open comes
// back as an Error in the body's own Result type, and the body is then not run.
template <typename F>
static auto withOpenDevice(WevFido2Device::Impl& impl, F&& body) -> decltype(body(static_cast<fido_dev_t*>(nullptr))) {
    initialiseOnce();
    DeviceHandle handle;
    if (!handle.dev) return Error::withDescription(std::string(kDeviceErrorDomain), kDeviceErrorOther, "out of memory");
    if (int status = fido_dev_open(handle.dev, impl.path.c_str()); status != FIDO_OK) return deviceError(status);
    handle.open = true;
    fido_dev_set_timeout(handle.dev, kDeviceTimeoutMilliseconds);
    {
        std::lock_guard lock(impl.mutex);
        impl.running = handle.dev;
    }
    auto result = body(handle.dev);
    // Declared after `handle`, this lock is released before the handle is closed, and `running` is
    // null by then. With the order swapped, cancel() could use a freed device.
    std::lock_guard lock(impl.mutex);
    impl.running = nullptr;
    return result;
}

Result<std::vector<DeviceAssertion>> WevFido2Device::getAssertion(const DeviceAssertionRequest& request) {
    return withOpenDevice(*impl_, [&](fido_dev_t* dev) -> Result<std::vector<DeviceAssertion>> {
        fido_assert_t* assertion = fido_assert_new();
        struct Free { fido_assert_t** a; ~Free() { fido_assert_free(a); } } guard{&assertion};
        fido_assert_set_clientdata_hash(assertion, request.clientDataHash.data(), request.clientDataHash.size());
        fido_assert_set_rp(assertion, request.relyingPartyIdentifier.c_str());
        for (const auto& id : request.allowedCredentialIDs) fido_assert_allow_cred(assertion, id.data(), id.size());
        // FIDO_OPT_OMIT leaves the option out of the request, so the key's default applies; it is
        // not the same as asking for no verification.
        fido_assert_set_uv(assertion, request.requireUserVerification ? FIDO_OPT_TRUE : FIDO_OPT_OMIT);
        const char* pin = request.pin ? request.pin->c_str() : nullptr;
        if (int status = fido_dev_get_assert(dev, assertion, pin); status != FIDO_OK) return deviceError(status);
        std::vector<DeviceAssertion> out;
        // Without allowed credentials a key can match several accounts, so one request may yield
        // several assertions.
        for (std::size_t i = 0; i < fido_assert_count(assertion); ++i) {
            DeviceAssertion one;
            one.credentialID = bytes(fido_assert_id_ptr(assertion, i), fido_assert_id_len(assertion, i));
            one.authenticatorData =
                unwrapByteString(bytes(fido_assert_authdata_ptr(assertion, i), fido_assert_authdata_len(assertion, i)));
            one.signature = bytes(fido_assert_sig_ptr(assertion, i), fido_assert_sig_len(assertion, i));
            if (fido_assert_user_id_len(assertion, i) > 0)
                one.userHandle = bytes(fido_assert_user_id_ptr(assertion, i), fido_assert_user_id_len(assertion, i));
            if (const char* name = fido_assert_user_name(assertion, i)) one.name = name;
            if (const char* name = fido_assert_user_display_name(assertion, i)) one.displayName = name;
            out.push_back(std::move(one));
        }
        return out;
    });
}

Result<DeviceRegistration> WevFido2Device::makeCredential(const DeviceRegistrationRequest& request) {
    return withOpenDevice(*impl_, [&](fido_dev_t* dev) -> Result<DeviceRegistration> {
        fido_cred_t* cred = fido_cred_new();
        struct Free { fido_cred_t** c; ~Free() { fido_cred_free(c); } } guard{&cred};
        fido_cred_set_type(cred, COSE_ES256);
        fido_cred_set_clientdata_hash(cred, request.clientDataHash.data(), request.clientDataHash.size());
        fido_cred_set_rp(cred, request.relyingPartyIdentifier.c_str(), request.relyingPartyName.c_str());
        fido_cred_set_user(cred, request.userHandle.data(), request.userHandle.size(), request.userName.c_str(),
                           request.userDisplayName.c_str(), nullptr);
        fido_cred_set_rk(cred, request.residentKey ? FIDO_OPT_TRUE : FIDO_OPT_OMIT);
        fido_cred_set_uv(cred, request.requireUserVerification ? FIDO_OPT_TRUE : FIDO_OPT_OMIT);
        for (const auto& id : request.excludedCredentialIDs) fido_cred_exclude(cred, id.data(), id.size());
        const char* pin = request.pin ? request.pin->c_str() : nullptr;
        if (int status = fido_dev_make_cred(dev, cred, pin); status != FIDO_OK) return deviceError(status);
        DeviceRegistration out;
        out.credentialID = bytes(fido_cred_id_ptr(cred), fido_cred_id_len(cred));
        // The raw form has no CBOR wrapper, so unlike an assertion's data it is not unwrapped.
        out.authenticatorData = bytes(fido_cred_authdata_raw_ptr(cred), fido_cred_authdata_raw_len(cred));
        return out;
    });
}

// Opens the key anew, so it must run after the failed ceremony has closed it; the panel calls it
// in the same device queue step. An empty result means the count could not be read, which differs
// from zero tries left.
std::optional<std::uint64_t> WevFido2Device::pinRetries() {
    auto result = withOpenDevice(*impl_, [](fido_dev_t* dev) -> Result<std::uint64_t> {
        int retries = 0;
        if (int status = fido_dev_get_retry_count(dev, &retries); status != FIDO_OK) return deviceError(status);
        return static_cast<std::uint64_t>(retries < 0 ? 0 : retries);
    });
    if (!result) return std::nullopt;
    return *result;
}

void WevFido2Device::cancel() {
    std::lock_guard lock(impl_->mutex);
    // The lock is held across the call so that the worker cannot clear `running` and free the
    // device midway. A request interrupted with FIDO_ERR_KEEPALIVE_CANCEL reaches the panel as
    // kDeviceErrorCancelled.
    if (impl_->running) fido_dev_cancel(impl_->running);
}

}  // namespace outside::wev
