/*
 * Turns a link into the application that handles its scheme and answers attempts to open that
 * application with an event. A caller takes the launcher from shared(), asks it for the
 * application's location, passes that location on for the bundle identifier, then opens it. The
 * launcher is one process-wide object behind a mutex, made on first use unless another was
 * installed. The base class looks handlers up in the scheme registry.
 */
#include "Outside/Desktop/LaunchEvents.h"

#include <mutex>

#include "Outside/Desktop/URLSchemeHandlerRegistry.h"

namespace outside::desktop {

namespace {
std::mutex launcherMutex;
std::shared_ptr<ApplicationLauncher> sharedLauncher;
}  // namespace

std::uint32_t fourCharCode(std::string_view code) {
    std::uint32_t value = 0;
    // Each byte shifts the earlier ones up by eight bits, so "GURL" gives 0x4755524C. The cast
    // keeps bytes above 0x7F from being sign-extended. Beyond four bytes, the first ones shift
    // out.
    for (const char c : code) value = (value << 8) + static_cast<unsigned char>(c);
    return value;
}

Result<EventDescriptor> EventDescriptor::make(std::uint32_t type, Data data) {
    if (type == 0) return Error::withDescription(std::string(kLaunchEventsErrorDomain), std::int64_t(LaunchEventsErrorCode::invalidDescriptor),
                                                 "A descriptor needs a type.");
    return EventDescriptor{type, std::move(data)};
}

ApplicationLauncher::~ApplicationLauncher() = default;

std::shared_ptr<ApplicationLauncher> ApplicationLauncher::shared() {
    std::lock_guard lock(launcherMutex);
    // Also runs after setShared(nullptr), so the next caller gets a new default launcher.
    if (!sharedLauncher) sharedLauncher = std::make_shared<ApplicationLauncher>();
    return sharedLauncher;
}

void ApplicationLauncher::setShared(std::shared_ptr<ApplicationLauncher> launcher) {
    std::lock_guard lock(launcherMutex);
    sharedLauncher = std::move(launcher);
}

std::optional<std::filesystem::path> ApplicationLauncher::applicationURLForURL(const URL& url) {
    if (!URLSchemeHandlerRegistry::isValidScheme(url.scheme())) return std::nullopt;
    auto application = URLSchemeHandlerRegistry::shared()->defaultApplication(url.scheme());
    if (!application) return std::nullopt;
    return application->location;
}

std::optional<std::string> ApplicationLauncher::bundleIdentifierOfApplicationAtURL(const std::filesystem::path& location) {
    if (location.extension() != ".desktop") return std::nullopt;
    std::string identifier = location.stem().string();
    if (!URLSchemeHandlerRegistry::isValidBundleIdentifier(identifier)) return std::nullopt;
    return identifier;
}

void ApplicationLauncher::openApplicationAtURL(const std::filesystem::path& location, const LaunchEvent&,
                                               std::function<void(std::optional<Error>)> completion) {
    // Called before this method returns, on the caller's thread; an empty completion would throw.
    completion(Error::withDescription(std::string(kLaunchEventsErrorDomain), std::int64_t(LaunchEventsErrorCode::notDelivered),
                                      "The application at " + location.string() + " cannot be opened with an event on this desktop."));
}

}  // namespace outside::desktop
