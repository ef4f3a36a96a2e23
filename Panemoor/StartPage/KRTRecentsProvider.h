// A source of recent items for the recents store. The store sets itself as the provider's
// store when it registers the provider; a provider asks the store to ingest it again whenever
// its items change. The provider keeps its store weakly.
#pragma once

#include <memory>

#include "Panemoor/StartPage/KRTRecentItem.h"

class KRTRecentsStore;

class KRTRecentsProvider {
public:
    virtual ~KRTRecentsProvider() = default;
    // The provider's current items, built fresh on every read.
    virtual KRTRecentItemSet recentItems() const = 0;

    std::shared_ptr<KRTRecentsStore> recentsStore() const { return recentsStore_.lock(); }
    void setRecentsStore(const std::shared_ptr<KRTRecentsStore>& store) { recentsStore_ = store; }

private:
    std::weak_ptr<KRTRecentsStore> recentsStore_;
};
