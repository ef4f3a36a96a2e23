#include "LumoraBookmarksSync/DatabaseDownloader/SkyledgerDatabaseDownloader.h"

#include <algorithm>
#include <condition_variable>
#include <strings.h>

#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerRecordZones.h"

#ifndef LUMORA_INTERNAL_BUILD
#define LUMORA_INTERNAL_BUILD 0
#endif

namespace {

// The zones of the bookmark store (the same names the bookmark and tab group engines use).
// The history containers, the plain one and the end-to-end encrypted one.
constexpr const char* kHistoryContainerIdentifier = "com.zantic.Lumora.History";
constexpr const char* kHistoryMorwenContainerIdentifier = "com.zantic.Lumora.HistoryMorwen";

struct KnownContainer {
    const char* name;
    const char* displayName;
    const char* identifier;
};

constexpr KnownContainer kKnownContainers[] = {
    {"cloudBookmarks", "bookmarks", KRTCloudBookmarkContainerIdentifier},
    {"cloudTabs", "tabs", KRTCloudTabMorwenContainerIdentifier},
    {"cloudSettings", "settings", KRTCloudSettingContainerIdentifier},
    {"history", "history", kHistoryContainerIdentifier},
    {"historyMorwen", "historyMorwen", kHistoryMorwenContainerIdentifier},
};

struct ServiceRow {
    const char* name;
    const char* containerIdentifier;
    const char* mainZone;
    const char* secondaryPrefix;  // null: none
    bool shared;
};

constexpr ServiceRow kServices[] = {
    {"bookmarks", KRTCloudBookmarkContainerIdentifier, KRTQSRecordZoneIDZoneNameBookmarks, nullptr, false},
    {"tabGroups", KRTCloudTabMorwenContainerIdentifier, KRTQSRecordZoneIDZoneNameTabGroups, KRTQSRecordZoneIDSecondaryZoneNamePrefixTabGroups, true},
    {"cloudTabs", KRTCloudTabMorwenContainerIdentifier, "CloudTabs", nullptr, false},
    {"cloudTabsLegacy", KRTCloudBookmarkContainerIdentifier, "CloudTabs", nullptr, false},
    {"settings", KRTCloudSettingContainerIdentifier, "CloudSettings", nullptr, false},
    {"extensions", KRTCloudSettingContainerIdentifier, "CloudExtensions", nullptr, false},
    {"vimbleExtensions", KRTCloudSettingContainerIdentifier, "VimbleExtensions", nullptr, false},
    {"history", kHistoryMorwenContainerIdentifier, "History", nullptr, false},
    {"historyLegacy", kHistoryContainerIdentifier, "History", nullptr, false},
};

// Identifier to display name; a later row with the same identifier wins.
const std::map<std::string, std::string>& displayNamesByIdentifier() {
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> m;
        for (const auto& c : kKnownContainers) m.insert_or_assign(c.identifier, c.displayName);
        return m;
    }();
    return names;
}

std::string displayNameOfIdentifier(const std::string& identifier) {
    if (identifier.empty()) return "<unknown> ";
    auto found = displayNamesByIdentifier().find(identifier);
    return found == displayNamesByIdentifier().end() ? identifier : found->second;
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

std::shared_ptr<SkyledgerDatabaseDownloader> SkyledgerDatabaseDownloader::make(std::filesystem::path dumpFile, bool unredacted,
                                                                               ContainerMaker makeContainer) {
    return std::shared_ptr<SkyledgerDatabaseDownloader>(
        new SkyledgerDatabaseDownloader(std::move(dumpFile), unredacted, std::move(makeContainer)));
}

SkyledgerDatabaseDownloader::SkyledgerDatabaseDownloader(std::filesystem::path dumpFile, bool unredacted, ContainerMaker makeContainer)
    : dumpFile_(std::move(dumpFile)),
      // Unredacted dumps carry people's data as it is: internal builds only.
      unredacted_(unredacted && LUMORA_INTERNAL_BUILD),
      makeContainer_(std::move(makeContainer)),
      databaseQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Lumora.SkyledgerDatabaseDownloader.database")) {}

std::vector<std::string> SkyledgerDatabaseDownloader::allServiceNames() {
    std::vector<std::string> names;
    for (const auto& s : kServices) names.emplace_back(s.name);
    return names;
}

std::vector<std::string> SkyledgerDatabaseDownloader::allContainerNames() {
    std::vector<std::string> names;
    for (const auto& c : kKnownContainers) names.emplace_back(c.name);
    return names;
}

void SkyledgerDatabaseDownloader::printAllServices() {
    printDownloaderLine("Available services:");
    for (const auto& s : kServices) {
        std::string zone = s.mainZone;
        if (s.secondaryPrefix) zone += std::string(", ") + s.secondaryPrefix + "*";
        std::string line = std::string("    ") + s.name + "  zone: " + zone + "  container: " + displayNameOfIdentifier(s.containerIdentifier);
        if (s.shared) line += " (+ shared)";
        printDownloaderLine(line);
    }
}

void SkyledgerDatabaseDownloader::printAllContainers() {
    printDownloaderLine("Available containers:");
    for (const auto& c : kKnownContainers) printDownloaderLine(std::string("    ") + c.name + "  identifier: " + c.identifier);
}

std::string SkyledgerDatabaseDownloader::containerDisplayName(const QSContainer& container) {
    return displayNameOfIdentifier(container.containerIdentifier());
}

std::string SkyledgerDatabaseDownloader::scopeName(const QSDatabase& database) {
    return database.databaseScope() == QSDatabaseScope::Private ? "private" : "shared";
}

std::shared_ptr<QSContainer> SkyledgerDatabaseDownloader::containerWithIdentifier(const std::string& identifier) {
    std::lock_guard guard(containersLock_);
    auto& container = containers_[identifier];
    if (!container) container = makeContainer_(identifier);
    return container;
}

std::shared_ptr<QSContainer> SkyledgerDatabaseDownloader::containerForName(const std::string& name) {
    for (const auto& c : kKnownContainers) {
        if (name == c.name) return containerWithIdentifier(c.identifier);
    }
    return nullptr;
}

std::optional<SkyledgerServiceDefinition> SkyledgerDatabaseDownloader::serviceDefinitionNamed(const std::string& name) {
    for (const auto& s : kServices) {
        if (::strcasecmp(s.name, name.c_str()) != 0 || name.size() != std::char_traits<char>::length(s.name)) continue;
        SkyledgerServiceDefinition definition;
        definition.name = s.name;
        definition.container = containerWithIdentifier(s.containerIdentifier);
        definition.mainRecordZoneName = s.mainZone;
        if (s.secondaryPrefix) definition.secondaryRecordZoneNamePrefix = s.secondaryPrefix;
        definition.supportsSharedDatabase = s.shared;
        return definition;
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
    for (const auto& text : identifiers) entries.push_back({text, parseFullyQualifiedRecordIdentifier(text)});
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
