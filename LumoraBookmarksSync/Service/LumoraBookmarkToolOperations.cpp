/*
 * Carries out the bookmark maintenance operations a tool can request, each answering through a
 * reply callback. Those that need the migration assistant are queued on the main queue under a
 * transaction, find the object again through a weak reference, and get the assistant, which is
 * built on first use and then shared. The migration to Skyledger additionally holds off syncing
 * while it runs. The diagnostics operations go straight to a diagnostics object over the bookmark
 * store, and the container deletion needs only a folder path.
 */
#include "LumoraBookmarksSync/Service/LumoraBookmarkToolOperations.h"

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksDiagnostics.h"
#include "LumoraBookmarksSync/BookmarkSync/RotamatCloudBookmarksAssistant.h"
#include "LumoraBookmarksSync/Service/LumoraContainerDataDeletion.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/IPC/Transaction.h"

using outside::Error;
using outside::dispatch::Queue;
using outside::ipc::Transaction;

namespace {

// Runs `work` on the main queue; the transaction lasts until the reply `work` is handed.
void toolOperationOnMain(std::string transactionName, std::function<void(std::function<void()> finished)> work) {
    // Begun before the work is queued, so the transaction also covers the wait for the main queue.
    auto transaction = Transaction::begin(std::move(transactionName));
    // The callback's body is empty; its purpose is to carry a copy of the transaction. Work that
    // ends later must therefore keep `finished` in its completion, as the helpers below do. An
    // early return may simply drop it.
    Queue::main()->async([work = std::move(work), transaction] { work([transaction] {}); });
}

}  // namespace

LumoraBookmarkToolOperations::LumoraBookmarkToolOperations() = default;

LumoraBookmarkToolOperations::~LumoraBookmarkToolOperations() = default;

// Returns null while the store or the database accessor is absent. That outcome is not remembered,
// so a later call tries again. The helpers call this on the main queue, and there is no lock
// around the cached pointer.
KRTRotamatCloudBookmarksAssistant* LumoraBookmarkToolOperations::rotamatAssistant() {
    if (!rotamatAssistant_) {
        auto store = bookmarkStore();
        auto accessor = databaseAccessor();
        if (!store || !accessor) return nullptr;
        rotamatAssistant_ = std::make_shared<RotamatCloudBookmarksAssistant>(std::move(store), *accessor, migrationCoordinator());
    }
    return rotamatAssistant_.get();
}

void LumoraBookmarkToolOperations::resetToDAVDatabaseWithCompletionHandler(ErrorReply reply) {
    withRotamatAssistant(std::move(reply), [](KRTRotamatCloudBookmarksAssistant& assistant, ErrorReply done) {
        assistant.resetToDAVDatabase(std::move(done));
    });
}

// Runs `work` with the test tool's migration flag set, and clears the flag when `work` reports its
// end. `work` must call its completion on failure as well, or the flag stays set and the requester
// gets no answer.
void LumoraBookmarkToolOperations::asTestToolMigration(ErrorReply reply, std::function<void(LumoraBookmarkToolOperations&, ErrorReply)> work) {
    toolOperationOnMain({}, [weak = weakBookmarkToolOperations(), reply = std::move(reply), work = std::move(work)](std::function<void()> finished) {
        // The queued block does not keep the object alive. If it is gone by now, the requester
        // still gets an error with code 0.
        auto self = weak.lock();
        if (!self) return reply(Error(kErrorDomain, 0));
        // Checked before the flag is set, so this error leaves no flag behind. It also builds the
        // assistant that `work` goes on to use.
        if (!self->rotamatAssistant()) return reply(lumora_errors::errorWithCloudBookmarksCode(8));
        // No sync starts while the test tool migrates.
        self->setMigratingForTestTool(true);
        work(*self, [weak, reply, finished](std::optional<Error> error) {
            // The completion may arrive on another queue, so the flag is cleared back on the main
            // queue, and before the reply: a requester that has its answer finds the flag already
            // off. If the object has gone meanwhile, the reply is still sent.
            Queue::main()->async([weak, reply, finished, error] {
                if (auto self = weak.lock()) self->setMigratingForTestTool(false);
                reply(error);
                finished();
            });
        });
    });
}

// Same path as `asTestToolMigration` without the flag: error code 0 when the object is gone, 8
// when there is no assistant. The reply runs on whichever queue the assistant completes on, with
// no hop back to the main queue.
void LumoraBookmarkToolOperations::withRotamatAssistant(ErrorReply reply, std::function<void(KRTRotamatCloudBookmarksAssistant&, ErrorReply)> work) {
    toolOperationOnMain({}, [weak = weakBookmarkToolOperations(), reply = std::move(reply), work = std::move(work)](std::function<void()> finished) {
        auto self = weak.lock();
        if (!self) return reply(Error(kErrorDomain, 0));
        auto* assistant = self->rotamatAssistant();
        if (!assistant) return reply(lumora_errors::errorWithCloudBookmarksCode(8));
        work(*assistant, [reply, finished](std::optional<Error> error) {
            reply(std::move(error));
            finished();
        });
    });
}

void LumoraBookmarkToolOperations::clearLocalDataIncludingMigrationState(bool includingMigrationState, ErrorReply reply) {
    withRotamatAssistant(std::move(reply), [includingMigrationState](KRTRotamatCloudBookmarksAssistant& assistant, ErrorReply done) {
        assistant.clearLocalDataIncludingMigrationState(includingMigrationState, done);
    });
}

void LumoraBookmarkToolOperations::generateDAVServerIDsForExistingBookmarksWithCompletionHandler(ErrorReply reply) {
    withRotamatAssistant(std::move(reply), [](KRTRotamatCloudBookmarksAssistant& assistant, ErrorReply done) {
        assistant.generateDAVServerIDsForExistingBookmarks(done);
    });
}

void LumoraBookmarkToolOperations::migrateToSkyledgerWithCompletionHandler(ErrorReply reply) {
    asTestToolMigration(std::move(reply), [](LumoraBookmarkToolOperations& self, ErrorReply done) {
        // The pointer is not null here: `asTestToolMigration` obtained the assistant earlier in
        // the same main queue block.
        self.rotamatAssistant()->migrateToSkyledger(std::move(done));
    });
}

void LumoraBookmarkToolOperations::collectDiagnosticsDataWithCompletionHandler(std::function<void(std::optional<std::string>)> reply) {
    CloudBookmarksDiagnostics(bookmarkStore()).collectDiagnosticsData(std::move(reply));
}

void LumoraBookmarkToolOperations::dumpSkyledgerDataPrintByDates(bool printByDates, bool liveOnly, bool printTree, bool printPlist,
                                                                 bool writeToFile, outside::Value::Descriptor atFile, ErrorReply reply) {
    // An absent descriptor passes this check; only one that was handed over but is not valid is
    // refused.
    if (atFile && !atFile->valid()) return reply(Error::withDescription(kErrorDomain, 0, "The dump's file descriptor is not open"));
    // The requester's descriptor stands for the file it would have named (the service opens no
    // path a peer names) and, as that file, is used only for the document the dump writes with
    // `writeToFile`; absent, the dump picks its default file. The dump's text goes to the
    // service's own standard output. The descriptor is held until the dump ended.
    const std::optional<int> documentFile = writeToFile && atFile ? std::optional<int>(atFile->get()) : std::nullopt;
    // `documentFile` is a bare number that owns nothing. The completion captures `atFile` so that
    // the number stays open until the dump reports its end.
    CloudBookmarksDiagnostics(bookmarkStore())
        .dumpSkyledgerDataPrintByDates(printByDates, liveOnly, printTree, printPlist, writeToFile, documentFile, STDOUT_FILENO,
                                       [atFile, reply = std::move(reply)](std::optional<Error> error) { reply(std::move(error)); });
}

void LumoraBookmarkToolOperations::deleteLumoraContainerDataWithCompletionHandler(ErrorReply reply) {
    // The folder path is worked out now, in the caller, and not when the block runs. The block
    // uses no member of this object, so it needs no weak reference and goes ahead even if the
    // object is gone by then.
    toolOperationOnMain("LumoraSyncController delete Lumora's container data",
                        [folder = QNLumoraContainerPath(), reply = std::move(reply)](std::function<void()> finished) {
                            reply(lumora_container_data::deleteContainerData(folder));
                            finished();
                        });
}
