// The cloud database downloader: a diagnostic tool that copies what the browser keeps in the
// cloud record database (every zone of a container, the zones of one named service, or single
// records) into a SQLite dump file that ordinary SQLite tools can read. Field values are
// decoded through the schema table (Schemas/) and, unless the dump is unredacted, values marked
// sensitive are replaced by keyed hashes (byte values by their length). Unredacted dumps exist
// in internal builds only; elsewhere the flag is ignored.
//
// Progress and problems are plain lines on standard output; only opening the dump file fails
// an operation. The dump file is created readable by its owner only (0600).
//
// The containers are the browser's (lumora_cloudBookmarksContainer() and the others, over the
// process's record server transport), taken once per process when the tables are first used.
//
// The fetch operations block the calling thread until every database they started has
// finished. Every access to the dump file runs on the dump database's own serial queue, so
// they must not be called from that queue, from a callback of the cloud record database, or two
// at a time on one object.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "LumoraBookmarksSync/DatabaseDownloader/Schemas/RecordSchemas.h"
#include "LumoraBookmarksSync/DatabaseDownloader/SkyledgerDumpFormatters.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/Velloway/SyncSupport/KRTHashGenerator.h"

// The scope of a saved server change token.
enum class ServerChangeTokenType : std::int64_t { database = 0, zone = 1 };

class SkyledgerDatabaseDownloader : public std::enable_shared_from_this<SkyledgerDatabaseDownloader> {
public:
    // The value bound to one statement parameter (std::monostate: NULL), and a row under
    // construction: (column name, value) pairs in order.
    using SQLValue = std::variant<std::string, double, std::int64_t, outside::Data, std::monostate>;
    using Row = std::vector<std::pair<std::string, SQLValue>>;

    // The dump goes to `database` (a handle not opened yet, with the serial queue it is used on;
    // its file is created when missing). `unredacted` counts in internal builds only.
    static std::shared_ptr<SkyledgerDatabaseDownloader> initWithDatabase(std::shared_ptr<KRTSQLiteDatabase> database, bool unredacted);

    // The service table's names, in table order; the container names, in no defined order.
    static std::vector<std::string> allServiceNames();
    static std::vector<std::string> allContainerNames();
    static void printAllServices();
    static void printAllContainers();
    // The display name of a container: its known name, else its identifier.
    static std::string containerDisplayName(const QSContainer& container);
    static std::string scopeName(const QSDatabase& database);
    // "record:(zone:owner)"; nothing for any other text.
    static std::optional<QSRecordID> parseFullyQualifiedRecordIdentifier(std::string_view text);
    // The dump's text of dates ("yyyy-MM-dd HH:mm:ss ZZZ", locale "en_US_POSIX", the process's
    // time zone) and of participants' names (long style); each made once per process.
    static const SkyledgerDateFormatter& dumpDateFormatter();
    static const SkyledgerPersonNameFormatter& dumpPersonNameFormatter();

    // The container of that exact name, or nothing.
    std::shared_ptr<QSContainer> containerForName(const std::string& name);

    // Copies every zone of the container's private and shared databases.
    void fetchContainerNamed(const std::string& name);
    // Copies the zones of one service (names compare ignoring case). False when the service is
    // unknown or the dump cannot be opened.
    bool fetchServiceNamed(const std::string& name);
    // Copies the records named by `identifiers` ("record:(zone:owner)" or a bare record name).
    bool fetchRecordsForServiceNamed(const std::string& name, const std::vector<std::string>& identifiers);

    const std::shared_ptr<KRTSQLiteDatabase>& database() const { return database_; }
    bool unredacted() const { return unredacted_; }
    const std::shared_ptr<outside::dispatch::Queue>& databaseQueue() const { return databaseQueue_; }
    // Read and assigned whole, on the database queue only while an operation runs.
    std::set<std::string> knownRecordColumns() const { return knownRecordColumns_; }
    void setKnownRecordColumns(std::set<std::string> columns) { knownRecordColumns_ = std::move(columns); }
    std::set<std::string> warnedUnknownRecordTypes() const { return warnedUnknownRecordTypes_; }
    void setWarnedUnknownRecordTypes(std::set<std::string> keys) { warnedUnknownRecordTypes_ = std::move(keys); }
    std::set<std::string> warnedUnknownFields() const { return warnedUnknownFields_; }
    void setWarnedUnknownFields(std::set<std::string> keys) { warnedUnknownFields_ = std::move(keys); }
    std::set<std::string> warnedUnboundValueTypes() const { return warnedUnboundValueTypes_; }
    void setWarnedUnboundValueTypes(std::set<std::string> keys) { warnedUnboundValueTypes_ = std::move(keys); }
    // One generator per redacted column, kept for the downloader's life.
    std::map<std::string, KRTHashGenerator> hashGenerators() const { return hashGenerators_; }
    void setHashGenerators(std::map<std::string, KRTHashGenerator> generators) { hashGenerators_ = std::move(generators); }

    // The dump file (each runs its work synchronously on the database queue).
    bool openDumpDatabase();
    void closeDumpDatabase();
    // Writes the record's row, then, for a share, its participants.
    void saveRecord(const QSRecord& record, const std::string& containerName);
    // Replaces the share's rows of participants.
    void saveShareParticipants(const QSRecord& share);
    void saveDeletedRecord(const QSRecordID& recordID, const std::string& recordType, const std::optional<QSServerChangeToken>& zoneToken);
    // Called from work already on the database queue. Saving appends a row; the newest row of a
    // type, container and origin is the one read back.
    void saveServerChangeToken(const outside::Data& tokenArchive, ServerChangeTokenType type, const std::string& container,
                               const std::string& origin);
    std::optional<QSServerChangeToken> latestServerChangeToken(ServerChangeTokenType type, const std::string& container,
                                                               const std::string& origin);
    // The archive of the newest row, if any (a failing query counts as none).
    std::optional<outside::Data> latestServerChangeTokenArchive(ServerChangeTokenType type, const std::string& container,
                                                                const std::string& origin);
    static std::optional<outside::Data> archiveToken(const QSServerChangeToken& token);
    static std::optional<QSServerChangeToken> unarchiveToken(const outside::Data& archive);

    // What one database's work reports when it ends.
    using Completion = std::function<void(std::optional<outside::Error>)>;
    void fetchAllZoneChanges(std::shared_ptr<QSDatabase> database, std::shared_ptr<QSContainer> container, Completion completion);
    void fetchServiceZoneChanges(const SkyledgerServiceDefinition& service, std::shared_ptr<QSDatabase> database,
                                 std::shared_ptr<QSContainer> container, Completion completion);
    void listAllZones(std::shared_ptr<QSDatabase> database,
                      std::function<void(std::vector<QSRecordZoneID>, std::optional<outside::Error>)> completion);
    void fetchZoneChanges(std::vector<QSRecordZoneID> zones, std::shared_ptr<QSDatabase> database, std::shared_ptr<QSContainer> container,
                          Completion completion);

    // How one identifier string is taken: a complete record identifier (record name, zone
    // name, owner name), or any other text as a record name alone, looked for in the
    // service's zones. `given` is the string as it was given.
    struct ParsedRecordIdentifier {
        struct FullyQualified {
            QSRecordID recordID;
        };
        struct BareRecordName {
            std::string recordName;
        };
        std::string given;
        std::variant<FullyQualified, BareRecordName> kind;

        static ParsedRecordIdentifier parse(const std::string& text);
        const QSRecordID* fullyQualified() const;
        const std::string* bareRecordName() const;
    };
    struct FoundIdentifiers {
        std::mutex lock;
        std::set<std::string> strings;
    };
    void fetchRecordsInDatabase(const SkyledgerServiceDefinition& service, std::vector<ParsedRecordIdentifier> entries,
                                std::shared_ptr<QSDatabase> database, std::shared_ptr<QSContainer> container,
                                std::shared_ptr<FoundIdentifiers> found, Completion completion);

    SkyledgerDatabaseDownloader(const SkyledgerDatabaseDownloader&) = delete;
    SkyledgerDatabaseDownloader& operator=(const SkyledgerDatabaseDownloader&) = delete;

private:
    SkyledgerDatabaseDownloader(std::shared_ptr<KRTSQLiteDatabase> database, bool unredacted);

    std::optional<SkyledgerServiceDefinition> serviceDefinitionNamed(const std::string& name);
    std::vector<std::shared_ptr<QSDatabase>> databasesOfService(const SkyledgerServiceDefinition& service);
    // Runs `start` for each database with a completion, and waits until all have completed.
    void runForEachDatabase(const std::vector<std::shared_ptr<QSDatabase>>& databases,
                            const std::function<void(const std::shared_ptr<QSDatabase>&, Completion)>& start);

    // Work of the dump file, on the database queue.
    bool openOnQueue();
    void saveRecordOnQueue(const QSRecord& record, const std::string& containerName);
    void saveShareParticipantsOnQueue(const QSRecord& share);
    bool ensureRecordColumn(const std::string& name, const std::string& declaredType);
    // The record's field values by name: decoded by the schema's fields, the rest raw (each
    // unknown type or field warned once per opening).
    std::map<std::string, DumpValue> collectFieldValues(const QSRecord& record, const RecordTypeSchema* schema);
    // A generation and its device identifier merged into one text; columns renamed.
    static std::map<std::string, DumpValue> mergeGenerationColumns(const std::map<std::string, DumpValue>& values,
                                                                   const std::map<std::string, std::string>& renames);
    // By the schema's field, else by the column's name.
    bool shouldRedactField(const std::string& column, const std::string& recordType, const std::string& containerName);
    // The columns a value of no decoded kind needs, by its run-time type.
    bool ensureColumnsForValue(const std::string& name, const DumpValue& value, bool redacted);
    void appendDecodedColumnValues(const std::string& column, FieldColumnKind kind, const DumpValue& value, bool redacted, Row& row);
    void appendRuntimeColumnValues(const std::string& column, const DumpValue& value, bool redacted, Row& row);
    // A floating-point number as a double; any other number (whole numbers, booleans) as an int64.
    static SQLValue numberSQLValue(const outside::Value& number);
    void appendDateColumnValues(const std::string& column, std::optional<outside::Date> date, Row& row);
    void appendTextColumnValue(const std::string& column, const std::string& text, bool redacted, Row& row);
    void appendBytesColumnValue(const std::string& column, const outside::Data& bytes, bool redacted, Row& row);
    // The generator of a column's hash texts: the one kept for it, or a new one kept from now on
    // (so a run hashes every value of a column alike); null when no key could be made.
    KRTHashGenerator* hashGeneratorForColumn(const std::string& name);
    std::string hashText(const std::string& column, const std::string& value);

    // Used on the database queue.
    std::shared_ptr<KRTSQLiteDatabase> database_;
    bool unredacted_;
    std::shared_ptr<outside::dispatch::Queue> databaseQueue_;
    // On the database queue:
    std::set<std::string> knownRecordColumns_;
    std::set<std::string> warnedUnknownRecordTypes_;
    std::set<std::string> warnedUnknownFields_;
    std::set<std::string> warnedUnboundValueTypes_;
    std::map<std::string, KRTHashGenerator> hashGenerators_;
};
