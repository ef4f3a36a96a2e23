// The browser's web view helper library (libPanemoor), which this library does not link: loaded
// the first time one of its classes is needed (the website name provider's privacy proxy state,
// in the password manager app only, and the account icon controller's site metadata manager,
// touch icon requests and monogram configurations), its classes and exported symbols then found
// by name.
//
// The library is tried beside this one first, then in the lib folder beside the running
// program's bin folder, by absolute paths only and never by a bare name through the loader's
// search path (HZRuntimeLibraryCandidatePaths, HZRuntimeLibrary.h): this platform has no
// framework folders (no bundle with a top-level executable and a second one inside its contents
// folder); this system installs its libraries as single shared objects in <prefix>/lib, so those
// are the two places the library can be.
// Each answer is kept once found, for the life of the process. A missing library, class or
// symbol is a fatal installation error: it is reported as an assertion naming the asking
// function and this source, and the process stops (HZRuntimeLibrary.h).
#pragma once

struct KRTPrivacyProxyAvailabilityManagerClass;
struct KRTSiteMetadataManagerClass;
struct KRTTouchIconRequestClass;
struct KRTTemplateIconMonogramConfigurationClass;

// The library's handle.
void* PanemoorLibrary();
// The class objects of KRTSiteMetadataManager, KRTTouchIconRequest and
// KRTTemplateIconMonogramConfiguration (Outside/Marrowin/Support/KRTSiteMetadataClasses.h).
const KRTSiteMetadataManagerClass* getKRTSiteMetadataManagerClass();
const KRTTouchIconRequestClass* getKRTTouchIconRequestClass();
const KRTTemplateIconMonogramConfigurationClass* getKRTTemplateIconMonogramConfigurationClass();
// The class object of KRTPrivacyProxyAvailabilityManager.
const KRTPrivacyProxyAvailabilityManagerClass* getKRTPrivacyProxyAvailabilityManagerClass();
// The name the manager's change notification is posted under.
const char* getKRTPrivacyProxyChangeNotification();
