// The model behind the page that offers the password extension for the other web browsers on
// the computer: the known browsers in display order (fixed at creation) and, worked out on
// first read and kept for the model's life, those that are installed and served by an
// extension store. The app's root makes a new model each time the page is asked for, so the
// page sees browsers installed or removed since it was last shown. Its identity is the
// object's.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"
#include "Outside/Dispatch/Observable.h"

class VXInstallBrowserExtensionsModel {
public:
    // Reads the known browsers through the dependency store's manager.
    VXInstallBrowserExtensionsModel();
    VXInstallBrowserExtensionsModel(const VXInstallBrowserExtensionsModel&) = delete;
    VXInstallBrowserExtensionsModel& operator=(const VXInstallBrowserExtensionsModel&) = delete;

    // Read anew at each use.
    const VXDependency<std::shared_ptr<KRTKnownWebBrowserManager>> knownWebBrowserManager{VXDependencyKeyPaths::knownWebBrowserManager};
    outside::Observable<std::vector<KRTKnownWebBrowser>> knownWebBrowsers;
    // Nothing until installedWebBrowsers is first read, then its result for good.
    outside::Observable<std::optional<std::vector<KRTKnownWebBrowser>>> cachedInstalledWebBrowsers;

    // The browsers the page lists, in display order: the workspace finds the application and
    // some extension store serves it. Worked out once.
    std::vector<KRTKnownWebBrowser> installedWebBrowsers();

    const void* id() const { return this; }

    // The system's own browser first, then its pre-release edition, then the others; the
    // default browser moves ahead of its group (rank lowered by 2).
    static int webBrowserSortRank(const KRTKnownWebBrowser& browser, const KRTKnownWebBrowserManager& manager);
    // `a` comes before `b`: lower rank, then short name ignoring case.
    static bool displaysBefore(const KRTKnownWebBrowser& a, const KRTKnownWebBrowser& b, const KRTKnownWebBrowserManager& manager);
};
