// Opening an application with an inter-application event: the event names its class and
// identifier (four-character codes), its target (an address descriptor) and carries parameter
// descriptors under four-character keywords. The launcher finds the application the desktop
// opens a link's scheme with (the freedesktop scheme handlers), reads its bundle identifier
// (its desktop file id) and opens it with the event.
//
// No application of this desktop reads such an event at launch, so the desktop's launcher
// reports every open as failed and starts nothing; a host that delivers the events installs
// its own launcher with `setShared`, as the tests do.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace outside::desktop {

inline constexpr std::string_view kLaunchEventsErrorDomain = "com.zantic.outside.LaunchEvents";
enum class LaunchEventsErrorCode : std::int64_t { invalidDescriptor = 1, notDelivered = 2 };

// The 32-bit code of a four-character text: its bytes in order, the first most significant.
std::uint32_t fourCharCode(std::string_view code);

struct EventDescriptor {
    std::uint32_t type = 0;
    Data data;
    bool operator==(const EventDescriptor&) const = default;
    // A descriptor of a type (never 0) and its data.
    static Result<EventDescriptor> make(std::uint32_t type, Data data);
};

struct LaunchEvent {
    std::uint32_t eventClass = 0;
    std::uint32_t eventID = 0;
    EventDescriptor target;
    // -1: the system assigns one; 0: no transaction.
    std::int16_t returnID = -1;
    std::int32_t transactionID = 0;
    std::map<std::uint32_t, EventDescriptor> parameters;
    bool operator==(const LaunchEvent&) const = default;

    void setParameter(std::uint32_t keyword, EventDescriptor descriptor) { parameters[keyword] = std::move(descriptor); }
};

class ApplicationLauncher {
public:
    virtual ~ApplicationLauncher();

    static std::shared_ptr<ApplicationLauncher> shared();
    // Replaces the process's launcher; null restores the desktop's.
    static void setShared(std::shared_ptr<ApplicationLauncher> launcher);

    // The location of the application the desktop opens `url`'s scheme with; nothing when none does.
    virtual std::optional<std::filesystem::path> applicationURLForURL(const URL& url);
    // The bundle identifier of the application at `location`; nothing when it has none.
    virtual std::optional<std::string> bundleIdentifierOfApplicationAtURL(const std::filesystem::path& location);
    // Opens the application with `event`; `completion` (on any thread) hears the error, or
    // none once the application runs.
    virtual void openApplicationAtURL(const std::filesystem::path& location, const LaunchEvent& event,
                                      std::function<void(std::optional<Error>)> completion);
};

}  // namespace outside::desktop
