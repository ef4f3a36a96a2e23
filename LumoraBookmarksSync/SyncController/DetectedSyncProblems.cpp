#include "LumoraBookmarksSync/SyncController/DetectedSyncProblems.h"

#include <algorithm>
#include <cctype>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugHierarchyChecker.h"
#include "Outside/Base/NotificationCenter.h"
#include "LumoraBookmarksSync/Support/SyncAgentNotifications.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"

using outside::Value;
using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

std::string bugReferences(const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids) text += " bug:" + id;
    return text;
}

}  // namespace

void DetectedSyncProblems::startObservingDetectedBugs() {
    // The set has no lock: posters on other threads have their identifiers added on the main queue.
    detectedBugObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        kCloudBookmarkDidDetectBugNotification, nullptr, Queue::main(), [weak = weakDetectedSyncProblems()](const outside::Notification& notification) {
            if (auto self = weak.lock()) self->didDetectPossibleBug(notification.details);
        });
}

bool DetectedSyncProblems::flag(const char* key) {
    auto defaults = cloudBookmarksDefaults();
    return defaults && defaults->boolForKey(key);
}

bool DetectedSyncProblems::localizedStandardLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            // Compare the runs by value: leading zeros aside, the longer run is larger.
            auto si = a.find_first_not_of('0', i), sj = b.find_first_not_of('0', j);
            si = std::min(si, ei);
            sj = std::min(sj, ej);
            if (ei - si != ej - sj) return ei - si < ej - sj;
            if (int c = a.compare(si, ei - si, b, sj, ej - sj); c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal but for case or leading zeros: any fixed order
}

void DetectedSyncProblems::didDetectPossibleBug(const Value::Dictionary& details) {
    std::vector<std::string> ids;
    if (auto it = details.find("bugIDs"); it != details.end()) {
        if (const auto* array = it->second.asArray()) {
            for (const auto& value : *array) {
                if (const auto* id = value.asString()) ids.push_back(*id);
            }
        }
    }
    if (ids.empty()) {
        lumora_cloudBookmarksLog().error("Did detect an issue while syncing with no corresponding bug IDs");
        detectedBugIDs_.insert("");
        return;
    }
    lumora_cloudBookmarksLog().error("Did detect an issue while syncing related to{}", {Pub(bugReferences(ids))});
    detectedBugIDs_.insert(ids.begin(), ids.end());
}

void DetectedSyncProblems::sendDetectedBugNotificationIfNeeded() {
    if (!flag(KRTEnableSkyledgerBookmarkDebugUtilitiesPreferenceKey) || detectedBugIDs_.empty()) return;
    detectedBugIDs_.erase("");
    std::vector<std::string> ids(detectedBugIDs_.begin(), detectedBugIDs_.end());
    std::sort(ids.begin(), ids.end(), localizedStandardLess);
    detectedBugIDs_.clear();
    if (ids.empty()) {
        lumora_cloudBookmarksLog().error("Attempted to post detected syncing bug notification without bug IDs");
        return;
    }
    lumora_cloudBookmarksLog().error("Posting detected syncing bug notification with bug IDs:{}", {Pub(bugReferences(ids))});
    Value::Array array;
    for (auto& id : ids) array.emplace_back(std::move(id));
    postSyncAgentNotification(KRTLumoraBookmarksSyncAgentDidDetectBugNotificationName, {{KRTLumoraBookmarksSyncAgentBugIDsKey, Value(std::move(array))}});
}

void DetectedSyncProblems::scheduleHierarchyCheckTimer() {
    if (!flag(kDebugHierarchyCheckerEnabledKey)) return;
    auto timer = std::make_shared<std::weak_ptr<outside::dispatch::Timer>>();
    hierarchyCheckTimer_ = outside::dispatch::Timer::make(Queue::main(), kHierarchyCheckInterval, true, [weak = weakDetectedSyncProblems(), timer] {
        auto self = weak.lock();
        auto fired = timer->lock();
        if (self && fired) self->hierarchyCheckTimer(fired);
    });
    *timer = hierarchyCheckTimer_;
}

void DetectedSyncProblems::hierarchyCheckTimer(const std::shared_ptr<outside::dispatch::Timer>& timer) {
    if (timer != hierarchyCheckTimer_) {
        timer->cancel();
        return;
    }
    performHiearchyCheck();
}

void DetectedSyncProblems::invalidateHierarchyCheckTimer() {
    if (hierarchyCheckTimer_) hierarchyCheckTimer_->cancel();
    hierarchyCheckTimer_.reset();
}

void DetectedSyncProblems::performHiearchyCheck() {
    if (!flag(kDebugHierarchyCheckerEnabledKey)) {
        invalidateHierarchyCheckTimer();
        return;
    }
    auto accessor = databaseAccessor();
    if (!accessor) return;
    if (!CloudBookmarkDebugHierarchyChecker(*accessor).performHierarchyCheck()) hierarchyCheckerDidFail();
}

void DetectedSyncProblems::hierarchyCheckerDidFail() {
    lumora_cloudBookmarksLog().fault("Hierarchy check failed, please run the system diagnostics collection and attach its report");
    invalidateHierarchyCheckTimer();
    postSyncAgentNotification(KRTLumoraBookmarksSyncAgentDidDetectHierarchyIssueNotificationName, {});
}
