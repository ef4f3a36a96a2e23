#include "Outside/Velloway/Agents/KRTAutomaticPasswordChangeLogging.h"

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
