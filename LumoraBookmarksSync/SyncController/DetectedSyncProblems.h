// Two debugging aids of the bookmark sync. Engine code that meets a state that should not
// happen posts the in-process notification "cloudBookmarkDidDetectBug" (details: "bugIDs", an
// array of bug-tracker identifiers); the identifiers are collected and, when the debug
// utilities are on, told to the browser after the next sync. When "DebugHierarchyCheckerEnabled"
// is on, the local bookmark hierarchy is checked every 30 seconds and after every sync or
// migration, and a failed check is told to the browser and stops the periodic checks until the
// next sync, migration or start.
//
// Main queue only; detections posted from other threads are collected on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

inline constexpr const char* KRTLumoraBookmarksSyncAgentDidDetectBugNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.DidDetectBug";
inline constexpr const char* KRTLumoraBookmarksSyncAgentDidDetectHierarchyIssueNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.DidDetectHierarchyIssue";
inline constexpr const char* KRTLumoraBookmarksSyncAgentBugIDsKey = "BugIDs";
inline constexpr const char* KRTEnableSkyledgerBookmarkDebugUtilitiesPreferenceKey = "EnableSkyledgerBookmarkDebugUtilities";
inline constexpr const char* kDebugHierarchyCheckerEnabledKey = "DebugHierarchyCheckerEnabled";
inline constexpr const char* kCloudBookmarkDidDetectBugNotification = "cloudBookmarkDidDetectBug";

class DetectedSyncProblems : public std::enable_shared_from_this<DetectedSyncProblems> {
public:
    struct Environment {
        // The cloud bookmarks defaults: the two debug switches.
        std::shared_ptr<outside::Defaults> cloudBookmarksDefaults;
        // The local bookmark database the hierarchy checks read; none: no check runs.
        std::optional<KRTBookmarkDBAccess> databaseAccessor;
        // Tells the browser; by default a system-wide notification (the details stay in process).
        std::function<void(const std::string& name, outside::Value::Dictionary details)> postNotification;
        std::chrono::seconds hierarchyCheckInterval{30};
    };
    // Starts collecting detections (from any sender).
    static std::shared_ptr<DetectedSyncProblems> make(Environment environment);

    void didDetectPossibleBug(const outside::Value::Dictionary& details);
    void sendDetectedBugNotificationIfNeeded();
    void scheduleHierarchyCheckTimer();
    void invalidateHierarchyCheckTimer();
    void performHierarchyCheck();

    // Case-insensitive, digit runs by their value ("3" < "20" < "100").
    static bool localizedStandardLess(const std::string& a, const std::string& b);

    const std::set<std::string>& detectedBugIDs() const { return detectedBugIDs_; }
    bool isHierarchyCheckScheduled() const { return hierarchyCheckTimer_ != nullptr; }

private:
    explicit DetectedSyncProblems(Environment environment) : environment_(std::move(environment)) {}
    bool flag(const char* key) const;
    void hierarchyCheckTimerFired(const std::shared_ptr<outside::dispatch::Timer>& timer);
    void hierarchyCheckerDidFail();

    Environment environment_;
    outside::Subscription observation_;
    // Collected since the last report; the empty string stands for a problem without identifier.
    std::set<std::string> detectedBugIDs_;
    // The periodic check's timer; an earlier one that is no longer here stops at its next firing.
    std::shared_ptr<outside::dispatch::Timer> hierarchyCheckTimer_;
};
