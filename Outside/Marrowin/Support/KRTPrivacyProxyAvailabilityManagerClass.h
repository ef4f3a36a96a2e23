// What the browser's privacy proxy availability manager class (libPanemoor's
// KRTPrivacyProxyAvailabilityManager) offers a library that does not link libPanemoor and finds
// the class by name once it has loaded it (Outside/Base/RuntimeClasses.h): the shared manager,
// or one of the caller's own, held opaquely, and the questions such a caller asks it. The manager itself is the object
// its change notification (KRTPrivacyProxyChangeNotification, a string libPanemoor exports) is
// posted with. Both sides agree on it here, in the core library they both see.
//
// Header only: including it links nothing.
#pragma once

#include <memory>

struct KRTPrivacyProxyAvailabilityManagerClass {
    static constexpr const char* kClassName = "KRTPrivacyProxyAvailabilityManager";

    // KRTPrivacyProxyAvailabilityManager::sharedManager().
    std::shared_ptr<const void> (*sharedManager)();
    // manager->shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy().
    bool (*shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy)(const void* manager);
    // KRTPrivacyProxyAvailabilityManager::make(): a manager of the caller's own.
    std::shared_ptr<const void> (*make)();
    // manager->initialized(): its first state has been read.
    bool (*initialized)(const void* manager);
};
