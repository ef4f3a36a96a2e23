/*
 * Builds a change's result with either a new password or an error, depending on the constructor
 * used, and supplies the error's text where no agent log was kept.
 */
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"

KRTAutomaticPasswordChangeResult::KRTAutomaticPasswordChangeResult(std::optional<std::string> savedAccountUniqueID,
                                                                   std::string newPassword)
    : savedAccountUniqueID_(std::move(savedAccountUniqueID)), newPassword_(std::move(newPassword)) {}

KRTAutomaticPasswordChangeResult::KRTAutomaticPasswordChangeResult(std::optional<std::string> savedAccountUniqueID,
                                                                   outside::Error error)
    : savedAccountUniqueID_(std::move(savedAccountUniqueID)), error_(std::move(error)) {}

std::optional<outside::Data> KRTAutomaticPasswordChangeResult::agentLogsOrError() const {
    // A log that is present wins even for a failed change, and even when it is empty.
    if (agentLogs) return agentLogs;
    if (!error_) return std::nullopt;
    const std::string text = error_->debugDescription();
    return outside::Data(text.begin(), text.end());
}
