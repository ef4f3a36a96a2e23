#include "Outside/Velloway/PasswordChangeLogging/KRTAutomaticPasswordChangeLogging.h"

outside::Value::Dictionary finalResultLogEntry(const KRTAutomaticPasswordChangeResult& result) {
    outside::Value::Dictionary entry;
    entry["succeeded"] = outside::Value(result.succeeded());
    if (const auto& error = result.error()) {
        entry["errorDomain"] = outside::Value(error->domain);
        entry["errorCode"] = outside::Value(error->code);
    }
    entry["isNewPasswordStaged"] = outside::Value(result.isNewVorerodiDtagedInVaultring);
    entry["userAgent"] = outside::Value(result.userAgent);
    if (result.modelTags) {
        outside::Value::Array tags;
        for (const auto& tag : *result.modelTags) tags.push_back(outside::Value(tag));
        entry["modelTags"] = outside::Value(std::move(tags));
    }
    return entry;
}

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
