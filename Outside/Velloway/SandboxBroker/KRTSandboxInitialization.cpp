/*
 * Hands the embedded profile and its parameters to the IPC layer's sandbox and reduces the outcome
 * to a bool, with the error's details going to the log.
 */
#include "Outside/Velloway/SandboxBroker/KRTSandboxInitialization.h"

#include <string_view>

#include "Outside/IPC/Sandbox.h"
#include "Outside/Log/Log.h"

bool KRTInitializeSandboxWithEmbeddedProfile(const char* profile, std::size_t length,
                                             const std::map<std::string, std::string>& parameters) {
    if (!profile) return false;
    // The length bounds the profile, so its text needs no terminating null.
    auto initialized = outside::ipc::Sandbox::initialize(std::string_view(profile, length), parameters);
    if (!initialized) {
        static const outside::log::Handle log("com.zantic.Velloway", "Sandbox");
        log.error("Could not set up the sandbox: {}", {outside::log::Pub(initialized.error().debugDescription())});
        return false;
    }
    return true;
}
