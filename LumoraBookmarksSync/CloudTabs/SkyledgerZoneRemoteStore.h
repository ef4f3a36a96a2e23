// A sync engine's access to one record zone of a container's private database: creates the
// zone, saves record batches (halving a batch the server finds too large, retrying through a
// retry manager, creating a missing zone once), deletes records in groups of at most 100,
// deletes the zone, and fetches the zone's changes since a server change token. It moves
// records only; the engines above it (extension states, cloud tabs) give it their zone, log and
// names.
//
// Thread-safe. Operations are set up on the internal queue, where their callbacks are handled
// too; callers' handlers run on the completion handler queue. Modify operations run one after
// another, in the order they were added, so a later save never overtakes an earlier one.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSRecordZone.h"

class KRTSkyledgerOperationRetryManager;
namespace outside::log {
class Handle;
}

class SkyledgerZoneRemoteStore : public std::enable_shared_from_this<SkyledgerZoneRemoteStore> {
public:
    using Err = std::optional<outside::Error>;
    using SaveCompletion = std::function<void(std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err)>;
    using FetchCompletion = std::function<void(std::optional<QSServerChangeToken>, std::optional<outside::Data> clientChangeTokenData, Err)>;

    struct Zone {
        QSRecordZoneID zoneID;
        const outside::log::Handle* log = nullptr;
        // As the zone is named in log lines, e.g. "CloudTabs".
        std::string zoneLogName;
        // The queues' labels start with this.
        std::string queueLabelPrefix;
        std::string missingDatabaseMessage;
        // How a save meets a record the server already holds.
        QSRecordSavePolicy savePolicy = QSRecordSavePolicy::IfServerRecordUnchanged;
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

private:
    using RetryManager = std::shared_ptr<KRTSkyledgerOperationRetryManager>;
    struct Accumulated {
        std::vector<QSRecord> saved;
        std::vector<QSRecordID> deleted;
    };
    // A fetch's handler, shared by its attempts: whichever path answers takes it, once.
    struct FetchAnswer {
        explicit FetchAnswer(FetchCompletion handler) : handler_(std::move(handler)) {}
        FetchCompletion take() {
            std::lock_guard guard(lock_);
            return std::exchange(handler_, nullptr);
        }

    private:
        std::mutex lock_;
        FetchCompletion handler_;
    };

    const outside::log::Handle& log() const { return *zone_.log; }
    RetryManager newRetryManager() const;
    void schedule(std::shared_ptr<QSDatabaseOperation> operation, const QSOperationGroup& group);
    // On the internal queue: queued modify operations start one at a time.
    void addModifyOperation(std::shared_ptr<QSDatabaseOperation> operation, QSOperationGroup group);
    void modifyOperationFinished();
    void createZone(QSOperationGroup group, RetryManager retry, std::function<void(Err)> completion);
    void batchSave(std::vector<QSRecord> batch, std::shared_ptr<Accumulated> accumulated, RetryManager retry, QSOperationGroup group,
                   SaveCompletion completion);
    void fetchAttempt(RetryManager retry, std::optional<QSServerChangeToken> token, QSOperationGroup group,
                      std::function<void(const QSRecord&)> recordChanged, std::function<void(const QSRecordID&)> recordDeleted,
                      std::shared_ptr<FetchAnswer> answer);
    void answerSave(const SaveCompletion& completion, const std::shared_ptr<Accumulated>& accumulated, Err error);

    const Zone zone_;
    std::shared_ptr<QSContainer> container_;
    std::shared_ptr<QSDatabase> database_;
    outside::dispatch::QueuePtr internalQueue_;
    outside::dispatch::QueuePtr completionHandlerQueue_;
    // Touched on the internal queue only.
    std::deque<std::pair<std::shared_ptr<QSDatabaseOperation>, QSOperationGroup>> waitingModifyOperations_;
    bool modifyOperationRunning_ = false;
};
