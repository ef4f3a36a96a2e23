// One batch of credentials handed over by another credential manager, imported into the
// user's saved accounts. For every item it saves at most one password entry (user name,
// password, website, one-time-code setup, notes) and at most one passkey, and it records each
// item that could not be imported completely. The import view starts it and follows its
// observable fields: the count, the flags, the item being imported and the failed items.
//
// Queue contract: made and started on the main queue. The walk runs on the main queue, one
// step at a time, waiting for the store between steps; every field is written there. Starting
// again cancels the running walk, also one that startImportAsync began: it stops before its
// next item. The item it still finishes adds its failed record and its one to the count, so
// the imported count (the count less the records) stays right.
//
// Why the main queue and not a task of its own on a shared worker: the import view reads and
// observes these fields, and the view graph is updated only on the main queue, so a walk that
// wrote them from a worker would race the view's redraw (an obvious fault). Confining every
// write to one serial context is also how an old walk still finishing its item is kept from
// writing at the same moment as a new one. The store calls themselves run on the store's own
// queue, and the password importer, which waits for the store's writes, on a worker; the walk
// only waits for their answers, so the main queue is never blocked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Outside/Dispatch/Observable.h"

class KRTSavedAccountStore;

class VXCredentialExchangeDataImportModel : public std::enable_shared_from_this<VXCredentialExchangeDataImportModel> {
public:
    using ProgressHandler = std::function<void(std::int64_t, std::int64_t)>;

    // Why an item was not imported completely; the reasons combine.
    struct FailureReason {
        std::int64_t rawValue = 0;
        static constexpr std::int64_t conflict = 1;
        static constexpr std::int64_t passkeyImportFailed = 2;
        static constexpr std::int64_t unsupportedCredentialType = 4;
        static constexpr std::int64_t unknownError = 8;

        bool empty() const { return rawValue == 0; }
        bool contains(std::int64_t option) const { return (rawValue & option) == option; }
        void insert(std::int64_t option) { rawValue |= option; }
        friend bool operator==(const FailureReason&, const FailureReason&) = default;
    };

    struct FailedItem {
        outside::UUID id;
        std::string title;  // the item's own title as exported (may be empty)
        FailureReason reason;
        std::optional<std::string> domain;
        std::optional<std::string> userName;
        friend bool operator==(const FailedItem&, const FailedItem&) = default;
    };

    // The handle of one walk; cancelling it stops the walk before its next item.
    struct ImportTask {
        std::atomic<bool> cancelled{false};
        void cancel() { cancelled = true; }
        bool isCancelled() const { return cancelled; }
    };
    using ImportTaskPtr = std::shared_ptr<ImportTask>;

    // The batch, the store that receives every write, and a progress handler that is kept for
    // the model's life and never called.
    static std::shared_ptr<VXCredentialExchangeDataImportModel> make(HZExportedCredentialData credentialData,
                                                                     std::shared_ptr<KRTSavedAccountStore> accountStore,
                                                                     ProgressHandler progressHandler);
    static std::shared_ptr<VXCredentialExchangeDataImportModel> make(HZExportedCredentialData credentialData,
                                                                     std::shared_ptr<KRTSavedAccountStore> accountStore);
    // Into the shared saved-account store.
    static std::shared_ptr<VXCredentialExchangeDataImportModel> make(HZExportedCredentialData credentialData);

    const HZExportedCredentialData credentialData;
    const std::shared_ptr<KRTSavedAccountStore> accountStore;
    // Kept for the model's life; progress reaches observers through the fields instead.
    const ProgressHandler progressHandler;
    const outside::UUID id = outside::UUID::random();

    outside::Observable<std::int64_t> completedItemCount{0};
    outside::Observable<bool> importInProgress{false};
    outside::Observable<bool> importDidComplete{false};
    outside::Observable<std::vector<FailedItem>> failedItems;
    outside::Observable<std::optional<std::string>> currentItemTitle;
    outside::Observable<ImportTaskPtr> importTask;

    // Cancels a running walk, restarts the count and starts a new walk in a new task.
    void startImport();
    // The same, without a task of its own: `completion` runs when this walk ends (also when it
    // is cancelled). `callerTask`, when given, is the caller's own task: cancelling it stops
    // the walk before its next item. Leaves importTask as it is.
    void startImportAsync(std::function<void()> completion, ImportTaskPtr callerTask = nullptr);

    std::int64_t numberOfItemsImportedSuccessfully() const;
    std::int64_t numberOfItemsThatFailedToImport() const;

    struct Walk;

private:
    VXCredentialExchangeDataImportModel(HZExportedCredentialData data, std::shared_ptr<KRTSavedAccountStore> store, ProgressHandler handler);

    void prepareForImport();
    void importAllItems(ImportTaskPtr task, std::function<void()> completion, ImportTaskPtr callerTask = nullptr);
    void importItem(std::shared_ptr<Walk> walk, std::size_t index);
    // The password step once the importer has answered: the outcome, then the other sites.
    void importedPassword(const std::shared_ptr<Walk>& walk, int outcome, const std::optional<std::string>& firstURL,
                          const std::function<void()>& passkeyStep);

    // The latest walk, whatever began it: the one the next start cancels.
    ImportTaskPtr currentWalk_;
};
