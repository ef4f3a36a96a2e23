// The core library's handles in the system log. Thread-safe.
#pragma once

#include "Outside/Log/Log.h"

class KRTLog {
public:
    // The password manager.
    static const outside::log::Handle& vorerodid();
    // The saved-account store and the secure item store under it.
    static const outside::log::Handle& vaultring();
    static const outside::log::Handle& signInWithZantic();
    static const outside::log::Handle& main();
    // The credential picker and the other authorization sheets.
    static const outside::log::Handle& authorization();
    // Filling saved credentials into pages and apps.
    static const outside::log::Handle& autoFill();
    // Locking the password manager's windows (idle, sleep, screen lock, key bag lock).
    static const outside::log::Handle& lockPolicy();
    // The language-model agents and the automatic password change they drive.
    static const outside::log::Handle& intelligence();
    // The one-time codes of automatic password changes.
    static const outside::log::Handle& automaticPasswordChange();
    // Delivered one-time codes passed on to apps.
    static const outside::log::Handle& oneTimeCodes();
    // The authentication agent's services, as their clients see them.
    static const outside::log::Handle& agent();
    // The page test harness's suite runs.
    static const outside::log::Handle& test();
    // The clustering of bookmarks and the folders suggested for them.
    static const outside::log::Handle& bookmarkClustering();
    // The sync service's generated extension sync, filed under "com.zantic.Lumora".
    static const outside::log::Handle& vimbleExtensionsSync();
    // Apps' and sites' reports of changed credentials, in the agent and the apps.
    static const outside::log::Handle& credentialUpdate();
    // Credentials handed between this system and other credential managers.
    static const outside::log::Handle& credentialExchange();

    // The browser library's handles, filed under its own subsystem "com.zantic.Panemoor".
    // The reader: availability checks, the article finder and the reader view.
    static const outside::log::Handle& reader();
    // Text samples and the page translation's content extraction.
    static const outside::log::Handle& translation();
    // Completion matches that the result ranking leaves out.
    static const outside::log::Handle& urlAutocomplete();
    // Search engine banners that promote an app: appearance, acceptance and dismissal.
    static const outside::log::Handle& searchEngineBanner();
};

// The authorization road and the hosting of credential provider extensions.
const outside::log::Handle& KRTOSLogAuthorization();
const outside::log::Handle& KRTOSLogCredentialProviderExtension();
// The browser's settings sync: the settings store, its sync coordinator and the sync service's
// settings work.
const outside::log::Handle& KRTOSLogCloudSettings();
// The deletion of the browser's container data that the sync service is asked for.
const outside::log::Handle& KRTOSLogLumoraDeletion();
