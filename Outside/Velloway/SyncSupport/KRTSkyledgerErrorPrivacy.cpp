/*
 * Both overloads write the entries into their own copy of the error and return it; the optional
 * one passes a present error on to the plain one.
 */
#include "Outside/Velloway/SyncSupport/KRTSkyledgerErrorPrivacy.h"

#include "Outside/Marrowin/Support/ErrorExtras.h"

outside::Error lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(outside::Error error, const std::optional<std::string>& itemID) {
    const std::string description = lumora_privacyPreservingDescription(error);
    error.set(KRTSkyledgerPrivacyPreservingDescriptionKey, outside::Value(description));
    // Without an item ID the key is not touched, so an ID set by an earlier call stays in place.
    if (itemID) error.set(KRTSkyledgerPrivacyPreservingItemIDKey, outside::Value(*itemID));
    return error;
}

std::optional<outside::Error> lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(std::optional<outside::Error> error,
                                                                                    const std::optional<std::string>& itemID) {
    if (!error) return std::nullopt;
    return lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(std::move(*error), itemID);
}
