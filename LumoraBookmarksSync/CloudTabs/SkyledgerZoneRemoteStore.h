// A sync engine's access to one record zone of a container's private database: creates the
// zone, saves record batches (halving a batch the server finds too large, retrying through a
// retry manager, creating a missing zone once), deletes records in groups of at most 100,
// deletes the zone, and fetches the zone's changes since a server change token. It moves
// records only; the engines above it (extension states, cloud tabs) give it their zone, log and
// names.
//
// It is a remote store (CloudRemoteStore): its queues, its operation queue, the scheduling of
// its writes and the fetch of its zone's changes come from there.
//
// Thread-safe. Operations are set up on the internal queue, where their callbacks are handled
// too; callers' handlers run on the completion handler queue. Every operation runs on the
// store's operation queue; a modify operation starts only after the modify operations and
// zone-change fetches queued before it, so a later save never overtakes an earlier one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LumoraBookmarksSync/Support/CloudRemoteStore.h"
#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/Client/QSOperationQueue.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSRecordZone.h"

class KRTSkyledgerOperationRetryManager;
namespace outside::log {
class Handle;
}

class SkyledgerZoneRemoteStore : public CloudRemoteStore {
public:
    using SaveCompletion = std::function<void(std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err)>;

    struct Zone {
        QSRecordZoneID zoneID;
        const outside::log::Handle* log = nullptr;
        // As the zone is named in log lines, e.g. "CloudTabs".
        std::string zoneLogName;
        // The internal and completion handler queues' labels start with this.
        std::string queueLabelPrefix;
        std::string missingDatabaseMessage;
        // How a save meets a record the server already holds.
        QSRecordSavePolicy savePolicy = QSRecordSavePolicy::IfServerRecordUnchanged;
        // The operation queue's label starts with this.
        std::string operationQueueLabelPrefix;
    };

    // A server change token as the local caches keep it: a keyed archive whose root object is
    // the token, read with only the token's class allowed. Reading also takes the tagged form
    // that earlier versions wrote ("QSServerChangeToken:1:" and the token). Failures are logged
    // at error level and end with `context` (the operation group): bytes that are no archive,
    // and an archive that cannot be written, on the keyed archiving log; an archive that does
    // not decode to a token, on `engineLog`. Nothing then.
    static std::optional<outside::Data> archivedServerChangeToken(const QSServerChangeToken& token, const std::string& context);
    // The same archive and its reading for callers that log failures with texts of their own:
    // the error of the archiver or of the decode (the keyed archive's domain), nothing logged.
    static outside::Result<outside::Data> serverChangeTokenArchive(const QSServerChangeToken& token);
    static outside::Result<QSServerChangeToken> serverChangeTokenFromArchive(const outside::Data& data);
    // A token kept in defaults: its keyed archive, or the server's bytes as they came, which is
    // how earlier versions kept it there (text, never a CBOR map, which is how every keyed
    // archive begins). Read so, an upgrade keeps its place in the history instead of starting
    // over with a full fetch. `data` is not empty.
    static outside::Result<QSServerChangeToken> serverChangeTokenFromStoredData(const outside::Data& data);
    static std::optional<QSServerChangeToken> unarchivedServerChangeToken(const outside::Data& data, const outside::log::Handle& engineLog,
                                                                          const std::string& context);

    virtual ~SkyledgerZoneRemoteStore() = default;
    const std::shared_ptr<QSContainer>& container() const { return container_; }
    const QSRecordZoneID& zoneID() const { return zone_.zoneID; }

    std::shared_ptr<QSDatabase> _database() const override { return database_; }
    std::optional<QSRecordZoneID> _zoneID() const override { return zone_.zoneID; }
    std::shared_ptr<QSOperationQueue> _operationQueue() const override { return operationQueue_; }
    std::string _zoneLogName() const override { return zone_.zoneLogName; }

    void createRecordZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion);
    void saveRecordBatch(std::vector<QSRecord> records, bool createZoneIfMissing, QSOperationGroup group, SaveCompletion completion);
    // An empty list answers at once on the caller's thread.
    void deleteRecords(std::vector<QSRecordID> recordIDs, QSOperationGroup group, std::function<void(Err)> completion);
    // A zone that is already gone counts as deleted.
    void deleteRecordZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion);
    // The change and deletion handlers run on the internal queue.
    void fetchRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, QSOperationGroup group, std::function<void(const QSRecord&)> recordChanged,
                                                  std::function<void(const QSRecordID&)> recordDeleted, FetchCompletion completion);

protected:
    SkyledgerZoneRemoteStore(std::shared_ptr<QSContainer> container, Zone zone);
    const outside::log::Handle& remoteStoreLog() const override { return log(); }

private:
    std::shared_ptr<SkyledgerZoneRemoteStore> shared_from_this() {
        return std::static_pointer_cast<SkyledgerZoneRemoteStore>(CloudRemoteStore::shared_from_this());
    }

    using RetryManager = std::shared_ptr<KRTSkyledgerOperationRetryManager>;
    struct Accumulated {
        std::vector<QSRecord> saved;
        std::vector<QSRecordID> deleted;
    };

    const outside::log::Handle& log() const { return *zone_.log; }
    RetryManager newRetryManager() const;
    // Runs at utility priority, in `group`, on the operation queue.
    void schedule(std::shared_ptr<QSDatabaseOperation> operation, const QSOperationGroup& group);
    // The same, after the modify operations and zone-change fetches queued before it.
    void addModifyOperation(std::shared_ptr<QSDatabaseOperation> operation, const QSOperationGroup& group);
    void createZone(QSOperationGroup group, RetryManager retry, std::function<void(Err)> completion);
    void batchSave(std::vector<QSRecord> batch, std::shared_ptr<Accumulated> accumulated, RetryManager retry, QSOperationGroup group,
                   SaveCompletion completion);
    void answerSave(const SaveCompletion& completion, const std::shared_ptr<Accumulated>& accumulated, Err error);
    // One group's deletion; a failure cancels the operations queued after it (recursively).
    std::shared_ptr<QSDatabaseOperation> operationToDeleteRecordIDs(std::vector<QSRecordID> recordIDs, std::function<void(Err)> completion);
    static void recursivelyCancelDependentOperations(const QSDatabaseOperation& operation, const std::vector<std::shared_ptr<QSDatabaseOperation>>& operations);

    const Zone zone_;
    std::shared_ptr<QSContainer> container_;
    std::shared_ptr<QSDatabase> database_;
    std::shared_ptr<QSOperationQueue> operationQueue_;
};
