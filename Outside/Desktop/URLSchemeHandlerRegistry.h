// Which applications open the links of a URL scheme, and which one the desktop opens them
// with: the freedesktop scheme handlers. An application claims a scheme with
// "x-scheme-handler/<scheme>" in the MimeType of its .desktop entry; the default comes from
// `xdg-mime query default`, and `xdg-mime default` changes it. An application's bundle
// identifier is its desktop file id without ".desktop".
//
// Commands run with a fixed argument vector and no shell; schemes and identifiers are checked
// against narrow character sets before they are used, so no text from outside can become an
// option or a path. Tests replace the command runner, or the whole registry with `setShared`.
//
// Thread-safe. The lookups block on `xdg-mime` (briefly); setting a default completes on the
// queue it is given, after the command ran on a queue of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::desktop {

struct SchemeHandlerApplication {
    std::optional<std::string> bundleIdentifier;
    std::string localizedName;
    // The application's .desktop entry.
    std::filesystem::path location;
    bool operator==(const SchemeHandlerApplication&) const = default;
};

// What a .desktop entry says that matters here: its name, the types it handles and whether it
// was deleted ("Hidden=true"). Read from the [Desktop Entry] group only; nothing for text
// without that group.
struct DesktopEntryFields {
    std::string name;
    std::set<std::string> mimeTypes;
    bool hidden = false;
};
std::optional<DesktopEntryFields> parseDesktopEntry(std::string_view text);

// Where a location lies relative to the system's applications directory.
enum class DirectoryRelationship { contains, same, other };

class URLSchemeHandlerRegistry {
public:
    // Runs argv[0] (found on PATH) and answers its standard output, or why it failed.
    using CommandRunner = std::function<Result<std::string>(const std::vector<std::string>& argv)>;

    virtual ~URLSchemeHandlerRegistry();

    static std::shared_ptr<URLSchemeHandlerRegistry> shared();
    // Replaces the process's registry; null restores the desktop's.
    static void setShared(std::shared_ptr<URLSchemeHandlerRegistry> registry);

    // The desktop's registry: entries under $XDG_DATA_HOME and $XDG_DATA_DIRS, `xdg-mime`
    // through `runner` (the real program when none is given).
    static std::shared_ptr<URLSchemeHandlerRegistry> makeXDG(CommandRunner runner = nullptr);

    // Every application that claims the scheme, the user's entries first, each id once.
    virtual Result<std::vector<SchemeHandlerApplication>> claimingApplications(std::string_view scheme) const;
    // The application the desktop opens the scheme's links with.
    virtual Result<SchemeHandlerApplication> defaultApplication(std::string_view scheme) const;
    // The same for a link: the registry answers for the link's scheme.
    Result<std::vector<SchemeHandlerApplication>> claimingApplications(const URL& link) const { return claimingApplications(link.scheme()); }
    Result<SchemeHandlerApplication> defaultApplication(const URL& link) const { return defaultApplication(link.scheme()); }
    // Makes the application the scheme's default; `completion` gets the outcome on `queue`.
    virtual void setDefaultApplication(std::string_view scheme, std::string bundleIdentifier, std::function<void(Status)> completion,
                                       dispatch::QueuePtr queue) const;
    // Where `location` lies relative to the system's applications directory
    // (/usr/share/applications).
    virtual Result<DirectoryRelationship> relationshipToSystemApplicationsDirectory(const std::filesystem::path& location) const;

    // Lower-case letters, digits, "+", "-" and "."; starting with a letter.
    static bool isValidScheme(std::string_view scheme);
    // [A-Za-z0-9._-], not starting with "." or "-", at most 255 characters.
    static bool isValidBundleIdentifier(std::string_view identifier);

protected:
    explicit URLSchemeHandlerRegistry(CommandRunner runner);

private:
    std::vector<std::filesystem::path> applicationDirectories() const;
    std::optional<SchemeHandlerApplication> applicationForDesktopFileID(std::string_view desktopFileID) const;

    CommandRunner runner_;
};

}  // namespace outside::desktop
