/*
 * Verifies the current user's password through PAM, synchronously on the calling thread.
 * evaluate() looks up the account name, opens a PAM transaction and lets the modules ask for the
 * password through converse(), which reads it from the Conversation passed as application data.
 * Authentication and the account check must both succeed.
 */
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Keyminder/UserVerifier.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"

namespace outside::keyminder {

namespace {

// Borrows the secret from evaluate()'s stack, which outlives the PAM transaction.
struct Conversation {
    const crypto::SecureBytes* secret;
};

// Answers secret prompts with the context's bytes; other prompts get empty answers.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    auto* conversation = static_cast<Conversation*>(data);
    // Zeroed memory leaves resp null for skipped prompts, and the cleanup below relies on that.
    auto* answers = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (answers == nullptr) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style != PAM_PROMPT_ECHO_OFF) continue;
        const auto& secret = *conversation->secret;
        // The extra zero byte ends the string: an 8-byte secret takes 9 bytes.
        char* copy = static_cast<char*>(std::calloc(secret.size() + 1, 1));
        if (copy == nullptr) {
            // Entry i has no answer yet, so the earlier ones are wiped and freed. PAM takes over
            // the array only on success.
            for (int j = 0; j < i; ++j) {
                if (answers[j].resp != nullptr) {
                    crypto::secureWipe(answers[j].resp, std::strlen(answers[j].resp));
                    std::free(answers[j].resp);
                }
            }
            std::free(answers);
            return PAM_BUF_ERR;
        }
        std::memcpy(copy, secret.data(), secret.size());
        answers[i].resp = copy;  // PAM frees (and the modules wipe) the answer
    }
    *responses = answers;
    return PAM_SUCCESS;
}

Error pamError(int code, std::string description) {
    return Error::withDescription(std::string(kUserVerificationErrorDomain), code, std::move(description));
}

}  // namespace

PamUserVerifier::PamUserVerifier(std::string serviceName) : serviceName_(std::move(serviceName)) {}

Status PamUserVerifier::evaluate(const JWXLocalAuthenticationContext& context) {
    const auto& bytes = context.externalizedContext();
    crypto::SecureBytes secret(bytes.begin(), bytes.end());
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r returns 0 with a null result when no entry exists, hence both tests.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return pamError(PAM_USER_UNKNOWN, "The current user is unknown.");
    Conversation conversation{&secret};
    pam_conv conv{converse, &conversation};
    pam_handle_t* handle = nullptr;
    int status = pam_start(serviceName_.c_str(), found->pw_name, &conv, &handle);
    if (status != PAM_SUCCESS) return pamError(status, "User verification could not start.");
    status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // A correct password is not enough: an expired account, for example, is refused here.
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT);
    // Runs on success and failure alike once pam_start has succeeded, releasing the handle.
    pam_end(handle, status);
    if (status != PAM_SUCCESS) return pamError(status, "The user could not be verified.");
    return {};
}

}  // namespace outside::keyminder
