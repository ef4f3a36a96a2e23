// The user's privacy-consent decisions: whether an application may use a protected service
// (for example a web browser using the system's passkeys). A decision is granted, denied or
// not yet made; asking for access when none is made prompts the user through the prompt the
// host installs and keeps the answer.
//
// File: <dataHome>/lumora/privacy-consent.json (directory 0700, file 0600, written atomically):
//   {"<service>": {"<application identifier>": true | false, ...}, ...}
// It is read again on every question, so a decision made by another process counts at once.
// A file that does not parse counts as no decisions and is logged; it is never replaced by a
// read, and a decision is not recorded over it.
//
// Thread-safe. With no prompt installed, asking about an undecided application answers "not
// granted" and records nothing, so a later request can still ask the user.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"

namespace outside::desktop {

enum class PrivacyConsentDecision : int { granted = 0, denied = 1, undecided = 2 };

class PrivacyConsentStore {
public:
    // Shows the user the question about `applicationIdentifier` using `service` and calls
    // `answer` once with their choice (true grants), on any thread.
    using Prompt = std::function<void(const std::string& service, const std::string& applicationIdentifier,
                                      std::function<void(bool granted)> answer)>;

    // One per process, so an installed prompt serves every caller; its file is the one of the
    // user's data directory as it is at each question.
    static std::shared_ptr<PrivacyConsentStore> shared();
    // A store of this file alone.
    explicit PrivacyConsentStore(std::filesystem::path file) : file_(std::move(file)) {}

    std::filesystem::path file() const;
    void setPrompt(Prompt prompt);

    // The decision as it stands; never prompts.
    PrivacyConsentDecision decision(const std::string& service, const std::string& applicationIdentifier) const;
    // Answers at once for a made decision; otherwise prompts, records the answer, then answers.
    void requestAccess(const std::string& service, const std::string& applicationIdentifier,
                       std::function<void(bool granted)> completion);
    Status record(const std::string& service, const std::string& applicationIdentifier, bool granted);

private:
    PrivacyConsentStore() = default;
    std::optional<std::filesystem::path> file_;  // none: the data directory's file
    mutable std::mutex mutex_;  // guards prompt_
    Prompt prompt_;
};

}  // namespace outside::desktop
