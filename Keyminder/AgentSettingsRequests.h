// The agent's answers to the password manager's settings helper (JWXAgentListener's settings
// requests), for the program that asks.
//
// Opening the settings of the credential providers, or of the verification codes, opens the
// password manager app at its AutoFill options or at its verification codes, through the
// desktop's URL opener, started without the loader variables of whoever opens it. The opener
// reports nothing back, so the one failure that can be known is asked first: when no
// application opens the password manager's links, nothing is opened and the answer is the
// desktop's error. The agent's sandbox keeps it from starting programs, so in the program the
// opening is done by an unconfined helper (PasswordManagerOpener), which knows the two pages
// and nothing else.
//
// Asking to turn on the caller's own credential provider: for the password manager app that is
// its AutoFill switch, and the user's press that sent the request is the consent, so the
// switch goes on (unless a managed configuration holds it). Another app's extension is never
// switched on unasked: the desktop has no system prompt for it, so the user is shown the
// AutoFill options, where they turn it on themselves. A program the application registry does
// not know changes nothing. The answer is whether the caller's provider is on now (no for an
// app without an extension).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Keyminder/PinhallowAgent/JWXAgentListener.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/IPC/SeqPacketSocket.h"

namespace outside::keyminder {

enum class PasswordManagerSettingsPage : std::uint8_t { autoFillOptions = 1, verificationCodes = 2 };

// Opens the password manager at the page from this process; the desktop's error when no
// application opens the password manager's links.
std::optional<Error> openPasswordManagerSettingsPage(PasswordManagerSettingsPage page);

using PasswordManagerSettingsOpener = std::function<std::optional<Error>(PasswordManagerSettingsPage)>;
// The settings requests, opening pages through `open`. Answers come on the main queue.
JWXAgentListener::SettingsRequests makeAgentSettingsRequests(PasswordManagerSettingsOpener open);

// The unconfined helper that opens the password manager's settings pages for the agent.
class PasswordManagerOpener {
public:
    static constexpr std::chrono::seconds kAnswerTimeout{10};
    // Must run while the process has a single thread (before the sandbox and any queue).
    static Result<std::shared_ptr<PasswordManagerOpener>> spawn();
    ~PasswordManagerOpener();
    // Thread-safe: one request at a time.
    std::optional<Error> open(PasswordManagerSettingsPage page);

private:
    PasswordManagerOpener(ipc::SeqPacketSocket channel, pid_t child) : channel_(std::move(channel)), child_(child) {}
    std::mutex mutex_;
    ipc::SeqPacketSocket channel_;
    pid_t child_;
    std::uint64_t requests_ = 0;  // guarded by mutex_
};

}  // namespace outside::keyminder
