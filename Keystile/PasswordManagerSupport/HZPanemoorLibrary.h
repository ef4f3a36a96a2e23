// The browser's web view helper library (libPanemoor), which this library does not link: loaded
// the first time one of its classes is needed (the website name provider's privacy proxy state,
// in the password manager app only), its classes and exported symbols then found by name.
//
// The library is tried beside this one first, then by name through the loader's search path:
// this system installs its libraries as single shared objects in one folder, not as bundles
// with a top-level executable and a second one inside their contents folder.
// Each answer is kept once found, for the life of the process. What is missing answers null,
// after the fault is logged naming the asking function and this source
// (HZRuntimeLibrary.h: a missing installation piece does not end the process).
#pragma once

struct KRTPrivacyProxyAvailabilityManagerClass;

// The library's handle, or null.
void* PanemoorLibrary();
// The class object of KRTPrivacyProxyAvailabilityManager, or null.
const KRTPrivacyProxyAvailabilityManagerClass* getKRTPrivacyProxyAvailabilityManagerClass();
// The name the manager's change notification is posted under, or null.
const char* getKRTPrivacyProxyChangeNotification();
