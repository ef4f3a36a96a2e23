// lumora-bookmarks: the browser's bookmarks from a terminal, and a bookmark sync with the record
// server the sync service is configured for ($XDG_CONFIG_HOME/lumora/SyncService.json and the
// device token stored with `lumora-bookmarks set-device-token`). Each profile is one XDG home.
//
//   lumora-bookmarks list
//   lumora-bookmarks add-bookmark PARENT TITLE URL     (PARENT: a folder title, "" the root, "Bar",
//                                                       "Reading List" the reading list)
//   lumora-bookmarks add-folder PARENT TITLE
//   lumora-bookmarks move TITLE PARENT [INDEX]
//   lumora-bookmarks rename TITLE NEW-TITLE
//   lumora-bookmarks delete TITLE
//   lumora-bookmarks set-device-token                  (reads the token from standard input)
//   lumora-bookmarks sync
//   lumora-bookmarks download --output FILE (--container NAME | --service NAME [--record ID]...)
//   lumora-bookmarks download --list
//
// Each command that changes the database tells the profile's sync service `Corvane` when it
// runs, as the browser does, so the change goes out at once; a service that is not running is
// not started (it syncs the change when it next starts).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncCoordinator.h"
#include "LumoraBookmarksSync/DatabaseDownloader/SkyledgerDatabaseDownloader.h"
#include "LumoraBookmarksSync/Service/Corvane.h"
#include "LumoraBookmarksSync/Support/AccountHasher.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/PrimaryZanticAccountStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

using outside::Value;

constexpr const char* kUsage =
    "usage: lumora-bookmarks list\n"
    "       lumora-bookmarks add-bookmark PARENT TITLE URL\n"
    "       lumora-bookmarks add-folder PARENT TITLE\n"
    "       lumora-bookmarks move TITLE PARENT [INDEX]\n"
    "       lumora-bookmarks rename TITLE NEW-TITLE\n"
    "       lumora-bookmarks delete TITLE\n"
    "       lumora-bookmarks set-device-token   (token on standard input)\n"
    "       lumora-bookmarks sync\n"
    "       lumora-bookmarks download --output FILE --container NAME\n"
    "       lumora-bookmarks download --output FILE --service NAME [--record ID]...\n"
    "       lumora-bookmarks download --list\n"
    "       lumora-bookmarks --help\n"
    "PARENT is a folder's title, \"\" for the top level, \"Bar\" for the favorites bar or\n"
    "\"Reading List\" for the reading list.\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int help() {
    std::fputs(kUsage, stdout);
    std::fputs("\nOptions:\n"
               "  --help   print this help\n"
               "  --output FILE   download: the SQLite dump to write (created mode 0600)\n"
               "  --container NAME   download: every zone of this container\n"
               "  --service NAME   download: the zones of this service\n"
               "  --record ID   download: only this record of the service (repeatable)\n"
               "  --unredacted   download: values as they are, not hashed (internal builds only)\n"
               "  --list   download: print the services and containers\n"
               "\nSee the manual: man lumora-bookmarks (docs/man/lumora-bookmarks.1.md)\n",
               stdout);
    return 0;
}

int fail(const std::string& text) {
    std::fprintf(stderr, "lumora-bookmarks: %s\n", text.c_str());
    return 1;
}

std::string titleOfItem(const KRTBookmarkDBAccess& accessor, const QNBookmarkItemRef& item) {
    const Value title = accessor.copyValueForKey("Title", item);
    return title.asString() ? *title.asString() : std::string();
}

// Items are named by title; the first match in tree order is the one meant.
QNBookmarkItemRef itemWithTitle(const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db, std::int64_t folder, const std::string& title) {
    for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
        auto item = accessor.copyItemWithLocalID(id, db);
        if (id > BookmarksReadingListID && titleOfItem(accessor, item) == title) return item;
        if (auto found = itemWithTitle(accessor, db, id, title)) return found;
    }
    return nullptr;
}

std::int64_t folderWithTitle(const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db, const std::string& title) {
    if (title.empty()) return BookmarksRootID;
    if (title == "Bar") return BookmarksBarID;
    if (title == "Menu") return BookmarksMenuID;
    if (title == "Reading List") return BookmarksReadingListID;
    auto item = itemWithTitle(accessor, db, BookmarksRootID, title);
    return item && accessor.itemTypeWithItem(item) == 1 ? item->localID : QNBookmarkNotFoundID;
}

void printTree(const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db, std::int64_t folder, int depth) {
    for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
        auto item = accessor.copyItemWithLocalID(id, db);
        std::string name = id == BookmarksBarID ? "Favorites Bar" : id == BookmarksMenuID ? "Bookmarks Menu" : id == BookmarksReadingListID ? "Reading List" : titleOfItem(accessor, item);
        const bool isFolder = accessor.itemTypeWithItem(item) == 1;
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        line += isFolder ? "+ " + name : "- " + name;
        if (!isFolder) {
            const Value url = accessor.copyValueForKey("URL", item);
            if (url.asString()) line += "  <" + *url.asString() + ">";
        }
        std::printf("%s\n", line.c_str());
        if (isFolder) printTree(accessor, db, id, depth + 1);
    }
}

// How long the sync service has to take the notice before this program goes on without it.
constexpr auto kSyncServiceAnswerWait = std::chrono::seconds(10);

// Tells the profile's sync service, when it runs, that the bookmark database changed. The
// service checks each message against the process that sent it, so this process waits for the
// reply of a call made after the notice (calls are served in order) before it may exit. A
// service that is not running is told nothing; any other failure is one line on standard error.
void tellRunningSyncService() {
    namespace protocol = KRTLumoraBookmarksSyncAgentProtocol;
    auto connection = outside::ipc::Connection::makeForRunningService(protocol::serviceName);
    connection->setRemoteObjectInterface(protocol::interface());
    connection->resume();
    std::optional<outside::Error> failure;
    connection->synchronousRemoteObjectProxyWithErrorHandler([&](const outside::Error& e) { failure = e; })
        .call(protocol::userDidUpdateBookmarkDatabase, {});
    if (!failure) {
        struct Answer {
            std::once_flag once;
            std::promise<std::optional<outside::Error>> promise;
            void set(std::optional<outside::Error> e) {
                std::call_once(once, [&] { promise.set_value(std::move(e)); });
            }
        };
        auto answer = std::make_shared<Answer>();
        auto answered = answer->promise.get_future();
        connection->remoteObjectProxyWithErrorHandler([answer](const outside::Error& e) { answer->set(e); })
            .call(protocol::getCloudTabContainerMorwenState, {}, [answer](outside::Value::Array) { answer->set(std::nullopt); });
        if (answered.wait_for(kSyncServiceAnswerWait) != std::future_status::ready) {
            failure = outside::Error::withDescription("com.zantic.Lumora.Bookmarks", 1, "it did not answer in time");
        } else {
            failure = answered.get();
        }
    }
    connection->invalidate();
    if (failure && !outside::ipc::isError(*failure, outside::ipc::ErrorCode::ServiceUnavailable)) {
        std::fprintf(stderr, "lumora-bookmarks: the running sync service was not told of the change (%s); it goes with its next sync\n",
                     failure->localizedDescription().c_str());
    }
}

// Runs `edit` in one saved transaction of the profile's database, then tells a running sync
// service of the change.
int withDatabase(const std::function<std::string(const KRTBookmarkDBAccess&, const QNBookmarkDatabaseRef&)>& edit) {
    const KRTBookmarkDBAccess accessor(0, 0);
    auto db = accessor.createDatabase();
    if (!accessor.openDatabase(db)) return fail("cannot open " + accessor.databasePath().string());
    const std::string error = edit(accessor, db);
    if (!accessor.closeDatabase(db, error.empty())) return fail("cannot save " + accessor.databasePath().string());
    if (!error.empty()) return fail(error);
    tellRunningSyncService();
    return 0;
}

int runSync() {
    auto configuration = CorvaneService::loadConfiguration();
    if (!configuration.ok()) return fail(configuration.error().localizedDescription());
    auto token = CorvaneService::loadDeviceToken();
    if (!token.ok()) return fail(token.error().localizedDescription());
    auto vault = outside::vaultring::Vaultring::open({outside::vaultring::Vaultring::defaultDirectory(), true});
    if (!vault.ok()) return fail(vault.error().localizedDescription());
    auto hasher = AccountHasher::open(**vault, outside::vaultring::CallerIdentity::currentProcess());
    if (!hasher.ok()) return fail(hasher.error().localizedDescription());
    auto transport = outside::nimbra::makeHTTPTransport({configuration->serverURL, *token});
    if (!transport.ok()) return fail(transport.error().localizedDescription());
    QSContainerOptions options;
    options.assetCacheDirectory = outside::xdg::cacheHome() / "nimbra" / "com.zantic.Lumora.Bookmarks";
    auto container = QSContainer::make("com.zantic.Lumora.Bookmarks", *transport, options);
    const KRTBookmarkDBAccess accessor(0, 0);
    auto coordinator = CloudBookmarkSyncCoordinator::make(CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, container),
                                                          std::make_shared<CloudBookmarkDatabaseLockArbiter>(accessor),
                                                          std::make_shared<PrimaryZanticAccountStore>(outside::vendoraccounts::VendorAccountStore::defaultStore(), std::move(*hasher)));
    int status = 1;
    // Takes on the account's current identities, then runs `next` on the main queue.
    auto takeOnIdentities = [&](std::function<void()> next) {
        container->updateIdentitiesWithCompletionHandler([&, next = std::move(next)](std::optional<outside::Error> error) {
            outside::dispatch::Queue::main()->async([&, next, error] {
                if (!error) return next();
                std::fprintf(stderr, "lumora-bookmarks: cannot take on the account's identities: %s\n", error->localizedDescription().c_str());
                outside::dispatch::stopMain(1);
            });
        });
    };
    // A sync that meets the account's new identities takes them on and runs once more.
    std::function<void(bool)> sync = [&](bool mayTakeOnIdentities) {
        coordinator->beginSyncing(lumora_operationGroupWithKind(100), lumora_operationGroupWithKind(100), [&, mayTakeOnIdentities](std::uint64_t result, std::optional<outside::Error> error) {
            const auto identitiesChanged = static_cast<std::int64_t>(QSErrorCode::IdentitiesNeedUpdate);
            if (error && mayTakeOnIdentities && lumora_errors::isOrContainsSkyledgerErrorOfCodes(*error, {identitiesChanged}, false)) {
                return takeOnIdentities([&] { sync(false); });
            }
            std::printf("%s\n", KRTStringFromCloudBookmarksSyncResult(result));
            if (error) std::fprintf(stderr, "lumora-bookmarks: %s\n", error->localizedDescription().c_str());
            status = result == static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success) ? 0 : 1;
            outside::dispatch::stopMain(status);
        });
    };
    outside::dispatch::Queue::main()->async([&] {
        if (coordinator->localMigrationState() == 3) return sync(true);
        // A profile new to sync joins it first (its bookmarks are saved by the sync), with the
        // account's current identities, as a device that signs in takes them on.
        takeOnIdentities([&] {
            coordinator->startCoordinatingMigration(lumora_operationGroupWithKind(101), [&](bool success) {
                if (!success) {
                    const auto& reason = coordinator->migrationCoordinator()->refusalReason();
                    std::fprintf(stderr, "lumora-bookmarks: could not migrate the bookmarks%s%s\n", reason ? ": " : "", reason ? reason->c_str() : "");
                    return outside::dispatch::stopMain(1);
                }
                sync(true);
            });
        });
    });
    outside::dispatch::runMain(true);
    return status;
}

// Downloads cloud databases of the configured account into a SQLite dump file.
int runDownload(const std::vector<std::string>& args) {
    std::string output, container, service;
    std::vector<std::string> records;
    bool unredacted = false;
    bool list = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (option == "--output") {
            if (!value(output)) return usage();
        } else if (option == "--container") {
            if (!value(container)) return usage();
        } else if (option == "--service") {
            if (!value(service)) return usage();
        } else if (option == "--record") {
            std::string record;
            if (!value(record)) return usage();
            records.push_back(record);
        } else if (option == "--unredacted") {
            unredacted = true;
        } else if (option == "--list") {
            list = true;
        } else {
            return usage();
        }
    }
    if (list) {
        if (!output.empty() || !container.empty() || !service.empty() || !records.empty() || unredacted) return usage();
        SkyledgerDatabaseDownloader::printAllServices();
        SkyledgerDatabaseDownloader::printAllContainers();
        return 0;
    }
    if (output.empty() || container.empty() == service.empty() || (!container.empty() && !records.empty())) return usage();
    if (unredacted && !outside::isInternalBuild()) return fail("--unredacted is available in internal builds only");
    auto configuration = CorvaneService::loadConfiguration();
    if (!configuration.ok()) return fail(configuration.error().localizedDescription());
    auto token = CorvaneService::loadDeviceToken();
    if (!token.ok()) return fail(token.error().localizedDescription());
    auto transport = outside::nimbra::makeHTTPTransport({configuration->serverURL, *token});
    if (!transport.ok()) return fail(transport.error().localizedDescription());
    // The browser's containers reach the record server through the process's transport.
    outside::nimbra::setProcessTransport(*transport);
    auto downloader = SkyledgerDatabaseDownloader::initWithDatabase(
        KRTSQLiteDatabase::databaseWithURL(output, outside::dispatch::Queue::makeSerial("com.zantic.Lumora.SkyledgerDatabaseDownloader.database")),
        unredacted);
    if (!container.empty()) {
        // The container operation answers nothing: a name it does not know, or a dump it cannot
        // open, is told here by the exit status too.
        if (!downloader->containerForName(container)) {
            downloader->fetchContainerNamed(container);
            return 1;
        }
        if (!downloader->openDumpDatabase()) return 1;
        downloader->closeDumpDatabase();
        downloader->fetchContainerNamed(container);
        return 0;
    }
    const bool done = records.empty() ? downloader->fetchServiceNamed(service) : downloader->fetchRecordsForServiceNamed(service, records);
    return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The program holds the sync service's entitlement (as the browser does).
    outside::ipc::hardenProcessOrExit("lumora-bookmarks");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string command = args[0];
    if (command == "--help") return help();
    if (command == "download") return runDownload(args);
    auto is = [&](const char* name, std::size_t count) { return command == name && args.size() == count; };
    if (is("list", 1)) {
        const KRTBookmarkDBAccess accessor(0, 0);
        auto db = accessor.createDatabaseWithoutLock();
        if (!accessor.openDatabase(db)) return fail("cannot open " + accessor.databasePath().string());
        printTree(accessor, db, BookmarksRootID, 0);
        accessor.closeDatabase(db, false);
        return 0;
    }
    if (is("add-bookmark", 4) || is("add-folder", 3)) {
        return withDatabase([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) -> std::string {
            const auto parent = folderWithTitle(a, db, args[1]);
            if (parent == QNBookmarkNotFoundID) return "no folder titled \"" + args[1] + "\"";
            const bool folder = command == "add-folder";
            if (folder && parent == BookmarksReadingListID) return "the reading list holds no folders";
            if (!folder && !outside::URL::parse(args[3])) return "not a URL: " + args[3];
            auto item = folder ? a.createFolder(0, parent, -1, db) : a.createBookmark(0, parent, -1, db);
            if (!item || !a.setValue(Value(args[2]), "Title", item) || (!folder && !a.setValue(Value(args[3]), "URL", item))) return "could not add";
            return {};
        });
    }
    if (is("move", 3) || is("move", 4)) {
        std::int64_t index = -1;
        if (args.size() == 4) {
            char* end = nullptr;
            index = std::strtoll(args[3].c_str(), &end, 10);
            if (!end || *end) return usage();
        }
        return withDatabase([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) -> std::string {
            auto item = itemWithTitle(a, db, BookmarksRootID, args[1]);
            const auto parent = folderWithTitle(a, db, args[2]);
            if (!item) return "no item titled \"" + args[1] + "\"";
            if (parent == QNBookmarkNotFoundID) return "no folder titled \"" + args[2] + "\"";
            if (parent == BookmarksReadingListID && a.itemTypeWithItem(item) == 1) return "the reading list holds no folders";
            return a.moveItem(item, parent, index) ? std::string() : "cannot move a folder into itself";
        });
    }
    if (is("rename", 3) || is("delete", 2)) {
        return withDatabase([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) -> std::string {
            auto item = itemWithTitle(a, db, BookmarksRootID, args[1]);
            if (!item) return "no item titled \"" + args[1] + "\"";
            const bool done = command == "rename" ? a.setValue(Value(args[2]), "Title", item) : a.deleteItem(item);
            return done ? std::string() : "could not " + command;
        });
    }
    if (is("set-device-token", 1)) {
        auto token = outside::readStandardInputLine(CorvaneService::kMaximumDeviceTokenBytes);
        if (!token) return fail(token.error().localizedDescription());
        if (!*token || (*token)->empty()) return fail("no token on standard input");
        auto stored = CorvaneService::storeDeviceToken(**token);
        return stored ? 0 : fail(stored.error().localizedDescription());
    }
    if (is("sync", 1)) {
        // A sync may leave local changes for the next one (what it rooted on its own), and the
        // running service syncs them.
        const int status = runSync();
        if (status == 0) tellRunningSyncService();
        return status;
    }
    return usage();
}
