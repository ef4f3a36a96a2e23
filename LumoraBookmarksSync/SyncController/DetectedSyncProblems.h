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

#include <chrono>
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

// The sync controller's detected problems and hierarchy checks (its base): the controller
// answers where the debug switches and the local bookmark database are and tells the browser,
// by overriding the questions below.
class DetectedSyncProblems {
public:
    static constexpr std::chrono::seconds kHierarchyCheckInterval{30};

    virtual ~DetectedSyncProblems() = default;

    // Starts collecting detections (from any sender); once, when the controller is made.
    void startObservingDetectedBugs();
    void didDetectPossibleBug(const outside::Value::Dictionary& details);
    void sendDetectedBugNotificationIfNeeded();
    void scheduleHierarchyCheckTimer();
    void invalidateHierarchyCheckTimer();
    void hierarchyCheckTimer(const std::shared_ptr<outside::dispatch::Timer>& timer);
    void performHiearchyCheck();
    void hierarchyCheckerDidFail();

    // Case-insensitive, digit runs by their value ("3" < "20" < "100").
    static bool localizedStandardLess(const std::string& a, const std::string& b);

    const std::set<std::string>& detectedBugIDs() const { return detectedBugIDs_; }
    bool isHierarchyCheckScheduled() const { return hierarchyCheckTimer_ != nullptr; }

protected:
    // The cloud bookmarks defaults (the two debug switches); null: both are off.
    virtual std::shared_ptr<outside::Defaults> cloudBookmarksDefaults() = 0;
    // The local bookmark database the hierarchy checks read; none: no check runs.
    virtual std::optional<KRTBookmarkDBAccess> databaseAccessor() = 0;
    // Tells the browser: a system-wide notification with its details.
    virtual void postSyncAgentNotification(const std::string& name, outside::Value::Dictionary details) = 0;
    virtual std::weak_ptr<DetectedSyncProblems> weakDetectedSyncProblems() = 0;

private:
    bool flag(const char* key);

    outside::Subscription detectedBugObservation_;
    // Collected since the last report; the empty string stands for a problem without identifier.
    std::set<std::string> detectedBugIDs_;
    // The periodic check's timer; replacing it cancels the earlier one, which checks no more.
    std::shared_ptr<outside::dispatch::Timer> hierarchyCheckTimer_;
};
