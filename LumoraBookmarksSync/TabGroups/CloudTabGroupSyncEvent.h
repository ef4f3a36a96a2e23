// Companions of the tab group engine that watch a sync:
// - CloudTabGroupSyncEvent: what a sync did, as the tab group sync debugger records it, with
//   nested events; converts to and from a property-list dictionary for the debugger's log.
// - CloudTabGroupSyncObserver: keeps the browser's profiles in step with the "Profile" records a
//   sync brings (data directories of a new profile, the profile services told of a removal).
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinatorObserving.h"
#include "Outside/Base/Value.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Velloway/Profiles/KRTProfileServices.h"

class CloudTabGroupSyncEvent {
public:
    CloudTabGroupSyncEvent() : CloudTabGroupSyncEvent(outside::Value::Dictionary{}) {}
    // Dates are not part of the dictionary and stay unset.
    explicit CloudTabGroupSyncEvent(const outside::Value::Dictionary& dictionaryRepresentation);

    outside::Value::Dictionary dictionaryRepresentation() const;
    outside::Value::Dictionary extraAttributes() const;
    // "<begin> - <end>" in the local time zone, or empty while either date is missing.
    std::string _defaultSubtitle() const;

    std::vector<std::shared_ptr<CloudTabGroupSyncEvent>> childEvents() const { return childEvents_; }
    void addChildEvent(std::shared_ptr<CloudTabGroupSyncEvent> event) { childEvents_.push_back(std::move(event)); }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::optional<outside::Date>& beginDate() const { return beginDate_; }
    void setBeginDate(std::optional<outside::Date> date) { beginDate_ = date; }
    const std::optional<outside::Date>& endDate() const { return endDate_; }
    void setEndDate(std::optional<outside::Date> date) { endDate_ = date; }
    const std::optional<std::string>& subtitle() const { return subtitle_; }
    void setSubtitle(std::optional<std::string> subtitle) { subtitle_ = std::move(subtitle); }
    const std::optional<std::string>& symbolName() const { return symbolName_; }
    void setSymbolName(std::optional<std::string> name) { symbolName_ = std::move(name); }
    const outside::Value::Dictionary& metadata() const { return metadata_; }
    void setMetadata(outside::Value::Dictionary metadata) { metadata_ = std::move(metadata); }

private:
    std::vector<std::shared_ptr<CloudTabGroupSyncEvent>> childEvents_;
    std::string title_;
    std::optional<outside::Date> beginDate_;
    std::optional<outside::Date> endDate_;
    std::optional<std::string> subtitle_;
    std::optional<std::string> symbolName_;
    outside::Value::Dictionary metadata_;
};

// A date as the internet form of ISO 8601 in the local time zone, e.g. "2026-12-18T15:04:05+01:00".
std::string CloudTabGroupSyncEventLocalDateText(outside::Date date);

class CloudTabGroupSyncObserver : public CloudTabGroupSyncCoordinatorObserving {
public:
    // `profileProvider` answers for the manager's tab collection; the preferences are those of
    // the shared per-site preferences store, the data directories "Profiles" in the browser's
    // container folder.
    explicit CloudTabGroupSyncObserver(std::shared_ptr<const KRTProfileProvider> profileProvider);
    // With the services given; a service not given is not told.
    CloudTabGroupSyncObserver(std::shared_ptr<const KRTProfileProvider> profileProvider,
                              std::shared_ptr<KRTProfilePreferenceManager> profilePreferenceManager,
                              std::shared_ptr<KRTProfileDataManager> profileDataManager);

    void syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator* coordinator, const QSRecord& record, const std::string& localBookmarkUUID,
                                       bool localBookmarkWasCreated) override;

private:
    std::shared_ptr<const KRTProfileProvider> profileProvider_;
    std::shared_ptr<KRTProfilePreferenceManager> profilePreferenceManager_;
    std::shared_ptr<KRTProfileDataManager> profileDataManager_;
};
