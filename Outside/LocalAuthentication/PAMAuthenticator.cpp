/*
 * Checks a password against the account this process runs under, and holds the process-wide
 * factory that can replace that check. authenticate() moves the password to the serial queue,
 * where a PAM transaction pulls it back through converse(); the outcome then goes to the caller's
 * queue. The user and the service name are looked up anew for each check, and no PAM handle
 * outlives the call that started it.
 */
#include "Outside/LocalAuthentication/PAMAuthenticator.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Outside/Log/Log.h"

namespace outside::auth {
namespace {

const log::Handle& logHandle() {
    static const log::Handle handle("com.zantic.outside.LocalAuthentication", "PAM");
    return handle;
}

LocalAuthenticator::Factory& installedFactory() {
    static LocalAuthenticator::Factory factory;
    return factory;
}
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

Error makeError(ErrorCode code, std::string description) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

struct UserRecord {
    std::string login;
    std::string fullName;
};

// Looks up the real user id, not the effective one. getpwuid_r leaves its strings in `buffer`, so
// they are copied into the record before that goes away.
std::optional<UserRecord> currentUser() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) return std::nullopt;
    UserRecord user{found->pw_name, {}};
    if (found->pw_gecos) {
        std::string gecos = found->pw_gecos;
        // The full name is the part before the first comma: "Full Name,Room 4" gives "Full Name".
        // Without a comma, find() returns npos and the whole field is kept.
        user.fullName = gecos.substr(0, gecos.find(','));
    }
    if (user.fullName.empty()) user.fullName = user.login;
    return user;
}

void wipe(std::string& secret) {
    // Writing through volatile keeps the compiler from dropping the zeroing as dead stores. It has
    // to come before clear(), which sets the size to 0.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

// Answers PAM's hidden prompts with the password; visible prompts and messages get no text.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    // PAM releases the array and each text with free(), hence calloc and strdup. The zeroed
    // entries leave `resp` null for prompts that get no text.
    auto* replies = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    const auto* password = static_cast<const std::string*>(data);
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
            replies[i].resp = strdup(password->c_str());
            if (!replies[i].resp) {
                // After an error PAM takes over nothing, so the replies made so far are released
                // here.
                for (int j = 0; j < i; ++j) std::free(replies[j].resp);
                std::free(replies);
                return PAM_BUF_ERR;
            }
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

}  // namespace

LocalAuthenticator::~LocalAuthenticator() = default;

std::shared_ptr<LocalAuthenticator> LocalAuthenticator::makeDefault() {
    {
        std::lock_guard lock(factoryMutex());
        // The factory runs with the mutex held, so it must not call makeDefault() or
        // setDefaultFactory() itself.
        if (installedFactory()) return installedFactory()();
    }
    return std::make_shared<PAMAuthenticator>();
}

void LocalAuthenticator::setDefaultFactory(Factory factory) {
    std::lock_guard lock(factoryMutex());
    installedFactory() = std::move(factory);
}

PAMAuthenticator::PAMAuthenticator()
    : queue_(dispatch::Queue::makeSerial("com.zantic.outside.LocalAuthentication", dispatch::QoS::UserInitiated)) {}

std::string PAMAuthenticator::serviceName() {
    std::error_code ec;
    // With the error code overload a failed lookup does not throw; it counts as no configuration
    // and gives "login".
    return std::filesystem::exists("/etc/pam.d/lumora-tallykeep", ec) ? "lumora-tallykeep" : "login";
}

bool PAMAuthenticator::canEvaluateOwnerAuthentication(Error* whyNot) const {
    auto user = currentUser();
    if (!user) {
        if (whyNot) *whyNot = makeError(ErrorCode::SystemError, "The user of this process is not in the user database.");
        return false;
    }
    pam_handle_t* handle = nullptr;
    // The transaction is only started and ended, so nothing prompts and no conversation function
    // is needed.
    pam_conv conversation{nullptr, nullptr};
    const int status = pam_start(serviceName().c_str(), user->login.c_str(), &conversation, &handle);
    if (handle) pam_end(handle, status);
    if (status != PAM_SUCCESS) {
        if (whyNot) *whyNot = makeError(ErrorCode::SystemError, "PAM cannot be started.");
        return false;
    }
    return true;
}

unsigned PAMAuthenticator::availableMechanisms(unsigned requested) const { return requested & MechanismPassword; }

std::string PAMAuthenticator::userFullName() const {
    auto user = currentUser();
    return user ? user->fullName : std::string();
}

void PAMAuthenticator::authenticate(std::string password, Completion completion, dispatch::QueuePtr queue) {
    if (!queue) queue = dispatch::Queue::main();
    // The job captures no `this`, so it never reads the authenticator's members. It is mutable
    // because wipe() changes its own copy of the password.
    queue_->async([password = std::move(password), completion = std::move(completion), queue]() mutable {
        bool success = false;
        std::optional<Error> error;
        if (auto user = currentUser()) {
            pam_conv conversation{&converse, &password};
            pam_handle_t* handle = nullptr;
            int status = pam_start(serviceName().c_str(), user->login.c_str(), &conversation, &handle);
            // The second flag makes an account without a password fail instead of passing.
            if (status == PAM_SUCCESS) status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
            // A correct password is not enough: an expired account fails here, and its status is
            // reported as SystemError, not as a wrong password.
            if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT);
            if (handle) pam_end(handle, status);
            success = status == PAM_SUCCESS;
            if (!success) {
                const bool wrong = status == PAM_AUTH_ERR || status == PAM_USER_UNKNOWN || status == PAM_MAXTRIES;
                logHandle().notice("Authentication did not succeed: {}", {log::Pub(status)});
                error = makeError(wrong ? ErrorCode::AuthenticationFailed : ErrorCode::SystemError,
                                  wrong ? "The password is not correct." : "The password could not be checked.");
            }
        } else {
            error = makeError(ErrorCode::SystemError, "The user of this process is not in the user database.");
        }
        // Reached on every path, before the completion is queued; PAM has finished with the
        // pointer to the password by now.
        wipe(password);
        queue->async([completion = std::move(completion), success, error = std::move(error)] { completion(success, error); });
    });
}

}  // namespace outside::auth
