/*
 * Builds the small application record from one registry lookup: the name is copied, the credential
 * store decides whether the app is an entitled web browser, and the installed flag is worked out
 * from the registry's install type, restriction and placeholder state. A record that is not an
 * application counts as installed whatever those say. A failed lookup ends the call before any
 * field is filled.
 */
#include "Keystile/CredentialUpdates/HZApplicationRecord.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"

outside::Result<HZApplicationRecord> HZApplicationRecordResolverImplementation::recordForIdentifier(const std::string& identifier) const {
    // The registry's own error goes to the caller as it is.
    auto record = outside::desktop::ApplicationRegistry::bundleRecordForApplicationIdentifier(identifier, true);
    if (!record) return record.error();
    HZApplicationRecord result;
    result.identifier = identifier;
    result.localizedName = record->localizedName;
    result.shouldShowSecurityPromptsOnSignIn = true;
    result.isEntitledWebBrowser = XJLumoraCredentialStore::bundleRecordIsEntitledWebBrowser(*record);
    // Install types 7, 8 and 9 are installs that cannot be used as the app itself.
    result.isInstalled = !record->isApplication() ||
                         (!record->isRestricted && record->installType != 7 && record->installType != 8 && record->installType != 9 &&
                          !record->isPlaceholder);
    // An empty bundle identifier is logged but does not fail the call, so callers can receive a
    // record whose bundleIdentifier was not set.
    if (record->bundleIdentifier.empty()) {
        KRTLog::authorization().error("Missing bundle ID for bundle record with app ID {}", {outside::log::Pub(identifier)});
    } else {
        result.bundleIdentifier = record->bundleIdentifier;
    }
    return result;
}
