// The reading list widget's data source: reads the browser's reading list, picks the first
// unread items and gathers one picture per item (its thumbnail, else the site's fallback icon
// unless that icon is generated) before it hands the data over.
//
// Immutable once made; loads may overlap. Every load's picture answers are taken one at a time
// on one serial queue the loads share, and the completion runs there (or, with nothing to picture, in
// the store's callback).
#pragma once

#include <memory>

#include "Glimmerpane/ReadingListWidgetData.h"
#include "Outside/ReadingList/ReadingListDataStore.h"
#include "Outside/ReadingList/ReadingListThumbnailProvider.h"

class ReadingListWidgetHalvoDataSource final : public ReadingListWidgetDataSource {
public:
    // The one per process, made on first use.
    static std::shared_ptr<ReadingListWidgetHalvoDataSource> shared();

    void loadData(std::size_t maximumItemCount, std::function<void(ReadingListWidgetData)> completionHandler) const override;

    const std::shared_ptr<ReadingListDataStore>& dataStore() const { return dataStore_; }
    const std::shared_ptr<ReadingListThumbnailProvider>& thumbnailProvider() const { return thumbnailProvider_; }

private:
    // Tests give a reading list of their own and a provider that answers as they script it.
    friend struct ReadingListWidgetHalvoDataSourceTestAccess;
    ReadingListWidgetHalvoDataSource(std::shared_ptr<ReadingListDataStore> dataStore,
                                     std::shared_ptr<ReadingListThumbnailProvider> thumbnailProvider);

    std::shared_ptr<ReadingListDataStore> dataStore_;
    std::shared_ptr<ReadingListThumbnailProvider> thumbnailProvider_;
};
