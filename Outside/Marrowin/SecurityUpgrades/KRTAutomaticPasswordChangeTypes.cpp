#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"

std::string description(KRTAutomaticPasswordChangePhase phase) {
    switch (phase) {
    case KRTAutomaticPasswordChangePhase::signingIn: return "signingIn";
    case KRTAutomaticPasswordChangePhase::waitingForOneTimeCode: return "waitingForOneTimeCode";
    case KRTAutomaticPasswordChangePhase::navigating: return "navigating";
    case KRTAutomaticPasswordChangePhase::changingPassword: return "changingPassword";
    case KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry: return "waitingForManualOneTimeCodeEntry";
    }
    return "unknown(" + std::to_string(static_cast<std::int64_t>(phase)) + ")";
}

KRTAutomaticPasswordChangeResult::KRTAutomaticPasswordChangeResult(std::optional<std::string> savedAccountUniqueID,
                                                                   std::string newPassword)
    : savedAccountUniqueID_(std::move(savedAccountUniqueID)), newPassword_(std::move(newPassword)) {}

KRTAutomaticPasswordChangeResult::KRTAutomaticPasswordChangeResult(std::optional<std::string> savedAccountUniqueID,
                                                                   outside::Error error)
    : savedAccountUniqueID_(std::move(savedAccountUniqueID)), error_(std::move(error)) {}

std::optional<outside::Data> KRTAutomaticPasswordChangeResult::agentLogsOrError() const {
    if (agentLogs) return agentLogs;
    if (!error_) return std::nullopt;
    const std::string text = error_->debugDescription();
    return outside::Data(text.begin(), text.end());
}
