#include "LumoraBookmarksSync/DatabaseDownloader/SkyledgerDatabaseDownloader.h"

#include <algorithm>
#include <condition_variable>
#include <strings.h>

#include "Outside/Velloway/SyncSupport/KRTSkyledgerContainers.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRecordZones.h"

#ifndef LUMORA_INTERNAL_BUILD
#define LUMORA_INTERNAL_BUILD 0
#endif

namespace {

struct KnownContainer {
    std::string name;
    std::string displayName;
    std::shared_ptr<QSContainer> container;
};

// The container table and its two lookups, built once per process on first use.
struct KnownContainers {
    std::vector<KnownContainer> rows;
    std::map<std::string, std::shared_ptr<QSContainer>> byName;
    // Identifier to display name; a later row with the same identifier wins.
    std::map<std::string, std::string> displayNamesByIdentifier;
};

const KnownContainers& knownContainers() {
    static const KnownContainers known = [] {
        KnownContainers k;
        k.rows = {
            {"cloudBookmarks", "bookmarks", lumora_cloudBookmarksContainer()},
            {"cloudTabs", "tabs", lumora_cloudTabsContainer()},
            {"cloudSettings", "settings", lumora_cloudSettingsContainer()},
            {"history", "history", lumora_historyContainer()},
            {"historyMorwen", "historyMorwen", lumora_historyMorwenContainer()},
        };
        for (const auto& row : k.rows) {
            k.byName.insert_or_assign(row.name, row.container);
            if (row.container && !row.container->containerIdentifier().empty())
                k.displayNamesByIdentifier.insert_or_assign(row.container->containerIdentifier(), row.displayName);
        }
        return k;
    }();
    return known;
}

// The service table, built once per process on first use.
const std::vector<SkyledgerServiceDefinition>& serviceDefinitions() {
    static const std::vector<SkyledgerServiceDefinition> services = [] {
        auto row = [](const char* name, std::shared_ptr<QSContainer> container, const char* mainZone, const char* secondaryPrefix, bool shared) {
            SkyledgerServiceDefinition definition;
            definition.name = name;
            definition.container = std::move(container);
            definition.mainRecordZoneName = mainZone;
            if (secondaryPrefix) definition.secondaryRecordZoneNamePrefix = secondaryPrefix;
            definition.supportsSharedDatabase = shared;
            return definition;
        };
        return std::vector<SkyledgerServiceDefinition>{
            row("bookmarks", lumora_cloudBookmarksContainer(), KRTQSRecordZoneIDZoneNameBookmarks, nullptr, false),
            // The sync service's tab group sync works in the cloud tabs container.
            row("tabGroups", lumora_cloudTabsContainer(), KRTQSRecordZoneIDZoneNameTabGroups, KRTQSRecordZoneIDSecondaryZoneNamePrefixTabGroups, true),
            row("cloudTabs", lumora_cloudTabsContainer(), "CloudTabs", nullptr, false),
            row("cloudTabsLegacy", lumora_cloudBookmarksContainer(), "CloudTabs", nullptr, false),
            row("settings", lumora_cloudSettingsContainer(), "CloudSettings", nullptr, false),
            row("extensions", lumora_cloudSettingsContainer(), "CloudExtensions", nullptr, false),
            row("vimbleExtensions", lumora_cloudSettingsContainer(), "VimbleExtensions", nullptr, false),
            row("history", lumora_historyMorwenContainer(), "History", nullptr, false),
            row("historyLegacy", lumora_historyContainer(), "History", nullptr, false),
        };
    }();
    return services;
}

// Counts the databases still working; the caller waits for none to be left.
class WorkGroup {
public:
    void enter() {
        std::lock_guard guard(lock_);
        ++pending_;
    }
    void leave() {
        std::lock_guard guard(lock_);
        if (--pending_ == 0) done_.notify_all();
    }
    // Each database's work completes exactly once: the cloud operations under it end by their
    // own request time-outs, so this wait ends.
    void wait() {
        std::unique_lock guard(lock_);
        done_.wait(guard, [&] { return pending_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    int pending_ = 0;
};

}  // namespace

std::shared_ptr<SkyledgerDatabaseDownloader> SkyledgerDatabaseDownloader::initWithDatabase(std::shared_ptr<KRTSQLiteDatabase> database,
                                                                                           bool unredacted) {
    if (!database) return nullptr;
    return std::shared_ptr<SkyledgerDatabaseDownloader>(new SkyledgerDatabaseDownloader(std::move(database), unredacted));
}

SkyledgerDatabaseDownloader::SkyledgerDatabaseDownloader(std::shared_ptr<KRTSQLiteDatabase> database, bool unredacted)
    : database_(std::move(database)),
      // Unredacted dumps carry people's data as it is: internal builds only.
      unredacted_(unredacted && LUMORA_INTERNAL_BUILD),
      databaseQueue_(database_->queue()) {
    // A handle made without a queue would leave the dump's work nowhere to run: it gets a serial
    // queue of its own here.
    if (!databaseQueue_) databaseQueue_ = outside::dispatch::Queue::makeSerial("com.zantic.Lumora.SkyledgerDatabaseDownloader.database");
}

const SkyledgerDateFormatter& SkyledgerDatabaseDownloader::dumpDateFormatter() {
    static const SkyledgerDateFormatter formatter("yyyy-MM-dd HH:mm:ss ZZZ", "en_US_POSIX");
    return formatter;
}

const SkyledgerPersonNameFormatter& SkyledgerDatabaseDownloader::dumpPersonNameFormatter() {
    static const SkyledgerPersonNameFormatter formatter(SkyledgerPersonNameFormatter::Style::longStyle);
    return formatter;
}

std::vector<std::string> SkyledgerDatabaseDownloader::allServiceNames() {
    std::vector<std::string> names;
    for (const auto& s : serviceDefinitions()) names.push_back(s.name);
    return names;
}

std::vector<std::string> SkyledgerDatabaseDownloader::allContainerNames() {
    std::vector<std::string> names;
    for (const auto& [name, container] : knownContainers().byName) names.push_back(name);
    return names;
}

void SkyledgerDatabaseDownloader::printAllServices() {
    printDownloaderLine("Available services:");
    for (const auto& s : serviceDefinitions()) {
        std::string zone = s.mainRecordZoneName;
        if (s.secondaryRecordZoneNamePrefix) zone += ", " + *s.secondaryRecordZoneNamePrefix + "*";
        std::string line = "    " + s.name + "  zone: " + zone + "  container: " + containerDisplayName(*s.container);
        if (s.supportsSharedDatabase) line += " (+ shared)";
        printDownloaderLine(line);
    }
}

void SkyledgerDatabaseDownloader::printAllContainers() {
    printDownloaderLine("Available containers:");
    for (const auto& [name, container] : knownContainers().byName)
        printDownloaderLine("    " + name + "  identifier: " + (container ? container->containerIdentifier() : std::string()));
}

std::string SkyledgerDatabaseDownloader::containerDisplayName(const QSContainer& container) {
    const auto& identifier = container.containerIdentifier();
    if (identifier.empty()) return "<unknown> ";
    const auto& names = knownContainers().displayNamesByIdentifier;
    auto found = names.find(identifier);
    return found == names.end() ? identifier : found->second;
}

std::string SkyledgerDatabaseDownloader::scopeName(const QSDatabase& database) {
    return database.databaseScope() == QSDatabaseScope::Private ? "private" : "shared";
}

std::shared_ptr<QSContainer> SkyledgerDatabaseDownloader::containerForName(const std::string& name) {
    const auto& byName = knownContainers().byName;
    auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
}

std::optional<SkyledgerServiceDefinition> SkyledgerDatabaseDownloader::serviceDefinitionNamed(const std::string& name) {
    for (const auto& s : serviceDefinitions()) {
        if (s.name.size() == name.size() && ::strcasecmp(s.name.c_str(), name.c_str()) == 0) return s;
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<QSDatabase>> SkyledgerDatabaseDownloader::databasesOfService(const SkyledgerServiceDefinition& service) {
    std::vector<std::shared_ptr<QSDatabase>> databases{service.container->privateCloudDatabase()};
    if (service.supportsSharedDatabase) databases.push_back(service.container->sharedCloudDatabase());
    return databases;
}

void SkyledgerDatabaseDownloader::runForEachDatabase(const std::vector<std::shared_ptr<QSDatabase>>& databases,
                                                     const std::function<void(const std::shared_ptr<QSDatabase>&, Completion)>& start) {
    auto group = std::make_shared<WorkGroup>();
    for (const auto& database : databases) {
        group->enter();
        start(database, [group](std::optional<outside::Error>) { group->leave(); });
    }
    group->wait();
}

void SkyledgerDatabaseDownloader::fetchContainerNamed(const std::string& name) {
    auto container = containerForName(name);
    if (!container) {
        printDownloaderLine("Unknown container named " + name);
        return;
    }
    if (!openDumpDatabase()) return;
    auto self = shared_from_this();
    runForEachDatabase({container->privateCloudDatabase(), container->sharedCloudDatabase()},
                       [&](const std::shared_ptr<QSDatabase>& database, Completion done) { fetchAllZoneChanges(database, container, std::move(done)); });
    closeDumpDatabase();
}

bool SkyledgerDatabaseDownloader::fetchServiceNamed(const std::string& name) {
    auto service = serviceDefinitionNamed(name);
    if (!service) {
        printDownloaderLine("Unknown service: " + name);
        return false;
    }
    if (!openDumpDatabase()) return false;
    printDownloaderLine("Fetching service \"" + service->name + "\" from container \"" + containerDisplayName(*service->container) + "\"...");
    runForEachDatabase(databasesOfService(*service), [&](const std::shared_ptr<QSDatabase>& database, Completion done) {
        fetchServiceZoneChanges(*service, database, service->container, std::move(done));
    });
    closeDumpDatabase();
    return true;
}

bool SkyledgerDatabaseDownloader::fetchRecordsForServiceNamed(const std::string& name, const std::vector<std::string>& identifiers) {
    auto service = serviceDefinitionNamed(name);
    if (!service) {
        printDownloaderLine("Unknown service: " + name);
        return false;
    }
    if (identifiers.empty()) {
        printDownloaderLine("No record identifiers specified.");
        return false;
    }
    std::vector<ParsedRecordIdentifier> entries;
    for (const auto& text : identifiers) entries.push_back(ParsedRecordIdentifier::parse(text));
    if (!openDumpDatabase()) return false;
    printDownloaderLine("Fetching " + std::to_string(identifiers.size()) + " record(s) for service \"" + service->name + "\" from container \"" +
                        containerDisplayName(*service->container) + "\"...");
    auto found = std::make_shared<FoundIdentifiers>();
    runForEachDatabase(databasesOfService(*service), [&](const std::shared_ptr<QSDatabase>& database, Completion done) {
        fetchRecordsInDatabase(*service, entries, database, service->container, found, std::move(done));
    });
    {
        std::lock_guard guard(found->lock);
        for (const auto& text : identifiers) {
            if (!found->strings.contains(text)) printDownloaderLine("No record found for identifier: " + text);
        }
    }
    closeDumpDatabase();
    return true;
}
