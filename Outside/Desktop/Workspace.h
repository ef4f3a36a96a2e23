// The desktop's workspace as the password manager uses it: where the applications with a
// bundle identifier are installed and which of them run, opening one, a link or an activity, a
// file's icon, and showing a file in the file manager.
// A least stand-in: applications are found through the application registry (their manifest
// is their location), opened by starting their executable, and a location is shown by opening
// its folder with the desktop's default handler. Tests install their own with `setShared`.
//
// Thread-safe; opening and showing start a process and do not wait for it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/BundleRecord.h"
#include "Outside/Desktop/RunningApplication.h"
#include "Outside/Desktop/UserActivity.h"

namespace outside::desktop {

// How a program is started: variables to set in its environment (an empty value clears the
// variable) on top of this process's.
struct OpenConfiguration {
    std::map<std::string, std::string> environment;
};

class Workspace {
public:
    virtual ~Workspace();

    static std::shared_ptr<Workspace> shared();
    // Replaces the process's workspace; null restores the desktop's.
    static void setShared(std::shared_ptr<Workspace> workspace);

    virtual std::vector<std::filesystem::path> urlsForApplicationsWithBundleIdentifier(std::string_view bundleIdentifier);
    // The applications with that bundle identifier that run now, one per process: the
    // processes (of this user: others' cannot be read) whose program is the executable the
    // application's manifest names. None for an identifier the registry does not know.
    virtual std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundleIdentifier);
    // Starts the application at `url`; a failure is not reported.
    virtual void openApplicationAtURL(const std::filesystem::path& url);
    // The same, with the application started with `configuration`'s environment (how an
    // activity reaches the application it is handed to, see UserActivity.h).
    virtual void openApplicationAtURLWithConfiguration(const std::filesystem::path& url, const OpenConfiguration& configuration);
    // Hands `activity` to `application`: starts it with `configuration`'s environment plus the
    // activity's type and user information (see UserActivity.h; an activity without user
    // information clears that variable). A failure is not reported.
    virtual void openUserActivity(const UserActivity& activity, const BundleRecord& application, const OpenConfiguration& configuration);
    // Hands a link to the application the desktop opens its scheme with; a text that is not an
    // absolute URL is not opened. A failure is not reported.
    virtual void openURL(std::string_view url);
    // The same, with the opener started with `configuration`'s environment.
    virtual void openURLWithConfiguration(std::string_view url, const OpenConfiguration& configuration);
    // Opens a web address ("https:" or "http:") with the application at `applicationURL`; other
    // addresses and unknown applications are ignored.
    virtual void openURLWithApplicationAtURL(const std::string& url, const std::filesystem::path& applicationURL);
    // Opens one URL of any scheme with the application at `applicationURL`, started the default
    // way (the URL, written out normalised, is its one argument, so it can never read as an
    // option); an unknown application is not started. A failure is not reported.
    virtual void openURLWithApplication(const outside::URL& url, const std::filesystem::path& applicationURL);
    // Opens web addresses with the application at `applicationURL`, started with
    // `configuration`'s environment, and then answers `completion` on the caller's thread: an
    // error when an address is not a web address, no application stands at `applicationURL` or
    // it cannot be started; none once it is started.
    virtual void openURLsWithApplicationAtURL(const std::vector<std::string>& urls, const std::filesystem::path& applicationURL,
                                              const OpenConfiguration& configuration, std::function<void(std::optional<outside::Error>)> completion);
    // The image file of the icon the desktop shows for the file at `path`: for an installed
    // application's location, the application's icon from the icon themes (128 points); nothing
    // for any other file or for an application the themes hold no icon of.
    virtual std::optional<std::filesystem::path> iconForFile(const std::filesystem::path& path);
    // Shows the first location in the file manager.
    virtual void activateFileViewerSelectingURLs(const std::vector<std::filesystem::path>& urls);
};

}  // namespace outside::desktop
