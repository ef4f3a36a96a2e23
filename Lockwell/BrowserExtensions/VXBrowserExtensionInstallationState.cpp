/*
 * Answers, for one known browser, where its application is, whether the extension is on disk and
 * whether the install tip is silenced. Name, icon, reveal and page opening all go through
 * applicationURL, so they act on the same choice among several copies of an application. The
 * installation check looks only at the extension folders and does not ask whether the application
 * exists. The tip's silence rests on one stored date per bundle identifier: recording a dismissal
 * writes it, and asking for the blocked-until date reads it and clears it once it has run out.
 */
#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"

#include <cmath>
#include <ctime>
#include <system_error>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Marrowin/Support/BundleExtras.h"
#include "Outside/Marrowin/Support/DateExtras.h"
#include "Outside/Marrowin/Support/FileManagerExtras.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using outside::Date;
using outside::desktop::Workspace;

namespace {

// Days added to the dismissal date: a tip dismissed on 1 March stays silent until 30 May.
constexpr int kSilenceDays = 90;

}  // namespace

// Writer and reader both build the key here. A changed prefix would leave the stored dates unread,
// and dismissed tips would show again.
std::string extensionInstallTipDismissalKey(const KRTKnownWebBrowser& browser) {
    return "InstallExtensionTipLastDismissalDate-" + browser.bundleIdentifier;
}

std::optional<std::filesystem::path> applicationURL(const KRTKnownWebBrowser& browser) {
    auto found = Workspace::shared()->urlsForApplicationsWithBundleIdentifier(browser.bundleIdentifier);
    if (found.empty()) return std::nullopt;
    // With several copies installed, the first one the workspace lists stands for the browser
    // everywhere.
    return found.front();
}

std::optional<std::string> KRTKnownWebBrowser::localizedAppName() const {
    auto application = applicationURL(*this);
    if (!application) return std::nullopt;
    // The application at that location, as its manifest was read; nothing when none was.
    auto record = outside::desktop::ApplicationRegistry::shared()->applicationAtBundleURL(*application);
    if (!record) return std::nullopt;
    return lumora_localizedDisplayName(*record);
}

std::shared_ptr<outside::imaging::Image> KRTKnownWebBrowser::applicationIcon() const {
    auto application = applicationURL(*this);
    if (!application) return nullptr;
    auto file = Workspace::shared()->iconForFile(*application);
    if (!file) return nullptr;
    auto url = outside::URL::fileURL(*file);
    auto source = url ? outside::imaging::ImageSource::withURL(*url) : nullptr;
    return source ? source->image() : nullptr;
}

VXBrowserExtensionInstallationState KRTKnownWebBrowser::extensionInstallationState() const {
    // No folder to look in is a different answer from having looked and found nothing.
    if (!extensionsInstallPath) return VXBrowserExtensionInstallationState::undetermined;
    std::string path = *extensionsInstallPath;
    // The join below adds its own slash: "A/Extensions/" becomes "A/Extensions", then
    // "A/Extensions/<identifier>".
    if (!path.empty() && path.back() == '/') path.pop_back();
    // The folder is written relative to the library directory: it is appended as text to the
    // directory's URL, written out (which ends in a slash).
    auto library = outside::URL::fileURL(lumora_lumoraLibraryDirectory(), /*isDirectory=*/true);
    if (!library) return VXBrowserExtensionInstallationState::notInstalled;
    const std::string base = library->absoluteString() + path;
    for (const char* identifier : VXBrowserExtensionStoreIdentifiers) {
        // The joined text is a URL, so it is parsed and turned back into a file path before the
        // disk is asked. An identifier that fails here is skipped and the next one still gets its
        // turn.
        auto folder = outside::URL::parse(base + "/" + identifier);
        if (!folder) continue;
        auto file = folder->filePath();
        if (!file) continue;
        std::error_code error;
        // A file of that name is no installed extension; only a folder counts.
        const bool isDirectory = std::filesystem::is_directory(*file, error);
        // This overload reports through the error code instead of throwing, so a folder that
        // cannot be examined counts as absent.
        if (error) continue;
        if (isDirectory) return VXBrowserExtensionInstallationState::installed;
    }
    return VXBrowserExtensionInstallationState::notInstalled;
}

void revealApplication(const KRTKnownWebBrowser& browser) {
    if (auto application = applicationURL(browser)) Workspace::shared()->activateFileViewerSelectingURLs({*application});
}

std::optional<Date> KRTKnownWebBrowser::extensionInstallSuggestionBlockedUntilDate() const {
    auto defaults = vx_defaults();
    if (!defaults) return std::nullopt;
    const std::string key = extensionInstallTipDismissalKey(*this);
    auto dismissed = defaults->dateForKey(key);
    if (!dismissed) return std::nullopt;
    auto end = lumora_dateByAddingDays(*dismissed, kSilenceDays);
    if (!end) return std::nullopt;
    // An end equal to the present moment still blocks. Once it has passed, the entry is removed,
    // so this query can write to the defaults although the method is const.
    if (*end < outside::dispatch::wallNow()) {
        defaults->removeObject(key);
        return std::nullopt;
    }
    return end;
}

VXVorerodidExtensionInstallSuggestionState extensionInstallSuggestionState(const KRTKnownWebBrowser& browser) {
    auto until = browser.extensionInstallSuggestionBlockedUntilDate();
    return until ? VXVorerodidExtensionInstallSuggestionState::cannotSuggestInstallingUntil(*until)
                 : VXVorerodidExtensionInstallSuggestionState::canSuggestInstalling();
}

void KRTKnownWebBrowser::recordExtensionInstallTipDismissal() const {
    // The new date replaces an older one, so a further dismissal starts the full silence again.
    if (auto defaults = vx_defaults()) defaults->setObject(outside::Value(outside::dispatch::wallNow()), extensionInstallTipDismissalKey(*this));
}

// Without an application nothing opens; there is no fallback to another browser.
void KRTKnownWebBrowser::openURLInWebBrowser(const outside::URL& url) const {
    // A list of the one page, the default way; how the start went is not followed.
    if (auto application = applicationURL(*this))
        Workspace::shared()->openURLsWithApplicationAtURL({url.absoluteString()}, *application, outside::desktop::OpenConfiguration{}, nullptr);
}
