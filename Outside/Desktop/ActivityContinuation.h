// Device activity continuation: what the user was doing on another of their devices, offered
// here as the best app suggestion, and the user activity it names (a web page and its title).
//
// A least stand-in: the process's service holds the current suggestion and the activities the
// host (or a test) handed it; managers that listen hear every change of the suggestion through
// their delegate, on the service's queue, and a fetch answers there too.
//
// Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::desktop {

// The activity type of browsing a web page.
inline constexpr const char* kWebBrowsingActivityType = "com.zantic.activity.web-browsing";

struct BestAppSuggestion {
    std::optional<std::string> uniqueIdentifier;
    std::string activityType;
    std::string originatingDeviceName;
    std::string originatingDeviceType;
    friend bool operator==(const BestAppSuggestion&, const BestAppSuggestion&) = default;
};

class BestAppSuggestionManagerDelegate {
public:
    virtual ~BestAppSuggestionManagerDelegate() = default;
    virtual void bestAppSuggestionChanged(const std::optional<BestAppSuggestion>& suggestion) = 0;
};

class ActivityContinuationService {
public:
    using FetchCompletion = std::function<void(std::optional<UserActivity>, std::optional<outside::Error>)>;

    static std::shared_ptr<ActivityContinuationService> shared();
    // Replaces the process's service (tests); null restores a new one.
    static void setShared(std::shared_ptr<ActivityContinuationService> service);

    ActivityContinuationService();

    bool isSupported() const;
    void setSupported(bool supported);

    // The host's side: the suggestion now offered (none: nothing), and the activities it names.
    void setBestAppSuggestion(std::optional<BestAppSuggestion> suggestion);
    void setUserActivity(std::string uniqueIdentifier, UserActivity activity);

    // The activity named by the identifier; an error when there is none. `timeout` bounds the
    // wait for the other device's documents (none are awaited here).
    void fetchUserActivityWithUUID(const std::string& uniqueIdentifier, double timeout, FetchCompletion completion);

    struct Listener;
    void addListener(const std::shared_ptr<Listener>& listener);
    void removeListener(const std::shared_ptr<Listener>& listener);

private:
    const dispatch::QueuePtr queue_;
    mutable std::mutex mutex_;
    bool supported_ = true;
    std::optional<BestAppSuggestion> suggestion_;
    std::vector<std::pair<std::string, UserActivity>> activities_;
    std::vector<std::weak_ptr<Listener>> listeners_;
};

// One client's view of the best app suggestion.
class BestAppSuggestionManager {
public:
    BestAppSuggestionManager();
    ~BestAppSuggestionManager();

    // Not owned: the delegate clears itself before it goes.
    void setDelegate(BestAppSuggestionManagerDelegate* delegate);
    void startListeningForBestAppSuggestions();
    void stopListeningForBestAppSuggestions();
    void invalidate();

private:
    std::shared_ptr<ActivityContinuationService::Listener> listener_;
    std::shared_ptr<ActivityContinuationService> service_;
};

}  // namespace outside::desktop
