// The base of a tab group sync agent: the service object that syncs the tab groups of one
// collection, made for that collection's configuration. And the names this library gives the
// tab group sync's own kept values.
#pragma once

#include <chrono>

#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"

class QNTabGroupSyncAgent {
public:
    explicit QNTabGroupSyncAgent(QNCollectionConfiguration configuration) : configuration_(std::move(configuration)) {}
    virtual ~QNTabGroupSyncAgent() = default;
    QNTabGroupSyncAgent(const QNTabGroupSyncAgent&) = delete;
    QNTabGroupSyncAgent& operator=(const QNTabGroupSyncAgent&) = delete;

    const QNCollectionConfiguration& configuration() const { return configuration_; }

private:
    const QNCollectionConfiguration configuration_;
};

// The sync-data key under which a shared tab group keeps this participant's extras record.
inline constexpr const char* tabGroupParticipantExtrasRecordAuxiliaryRecordKey = "TabGroupParticipantExtras";
// Record names of a tab group's top list of scoped bookmarks start with this.
inline constexpr const char* QNTabGroupTopScopedBookmarkListServerIDPrefix = "TopScopedBookmarkList_";
// A share accepted less than this long ago counts as just accepted.
inline constexpr std::chrono::seconds thresholdForRecentlyAcceptedShare{600};
