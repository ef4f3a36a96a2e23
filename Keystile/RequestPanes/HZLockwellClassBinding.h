// How the authorization library reaches the three classes of the password manager library it
// shows without linking it: the library is loaded once per binding site from its fixed place,
// and each class is looked up by name among the loaded classes and kept.
//
// Without the library, or without the class in it, nothing can be shown: binding answers the
// error of Keystile/PasswordManagerSupport/HZRuntimeLibrary.h (the loader's error text, or
// "Unable to find class <name>"), logged naming the binding function and the site's source
// file, and the caller ends what it was showing with it (the service its request; a pane shows
// without its header). The process goes on: it serves other requests.
//
// The handle and the cached class are process-wide values per site. Every site's lookup runs
// under one once-only guard: one caller at a time loads and looks up, and a class once
// found is kept for the life of the process and handed out without loading again. A lookup
// that failed is not kept: since the process goes on after it, the next request tries again
// and finds a library installed meanwhile.
#pragma once

#include <filesystem>
#include <string_view>

#include "Outside/Base/Result.h"

struct HZLockwellBindingSite {
    void* libraryHandle = nullptr;
    const void* cachedClass = nullptr;
    // Where this site loads the library from; empty: the binding's own path.
    std::filesystem::path libraryPath;
};

// Where the password manager library lives: beside the authorization library. This system
// installs its libraries as single shared objects, not as framework bundles, so there is one
// place to try where a bundle would offer two (its top-level executable and the one inside its
// contents folder).
const std::filesystem::path& HZLockwellLibraryPath();

// The class object registered under `className` (see Outside/Base/RuntimeClasses.h), or why
// there is none.
outside::Result<const void*> HZBindLockwellClass(HZLockwellBindingSite& site, std::string_view className, const char* function, const char* sourceFile,
                                const std::filesystem::path& libraryPath = HZLockwellLibraryPath());

// The service's authorization panel.
HZLockwellBindingSite& HZAuthorizationViewControllerBinding();
// The panes' header.
HZLockwellBindingSite& HZCredentialRequestPaneHeaderBinding();
// The credential exchange view controller is found by name only, among the classes already
// loaded: nothing when it is not there (and nothing is loaded or logged).
const void* HZCredentialExchangeViewControllerClass();
