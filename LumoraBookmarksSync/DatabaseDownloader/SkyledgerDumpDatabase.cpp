// The dump file: its tables, one row per record with one column per field, share participants,
// deletions and server change tokens.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <ctime>

#include "LumoraBookmarksSync/DatabaseDownloader/SkyledgerDatabaseDownloader.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/URL.h"
#include "Outside/Nimbra/QSRecordArchive.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"

using outside::Data;
using outside::Value;

namespace {

using SQLValue = SkyledgerDatabaseDownloader::SQLValue;
using Row = SkyledgerDatabaseDownloader::Row;

std::string createStatement(const std::string& table, const std::vector<std::string>& columns) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + table + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ",\n    " : "\n    ") + columns[i];
    return sql + "\n)";
}

const std::vector<std::pair<std::string, std::string>>& tableStatements() {
    static const std::vector<std::pair<std::string, std::string>> tables{
        {"server_change_tokens", createStatement("server_change_tokens", {"id INTEGER PRIMARY KEY AUTOINCREMENT", "token BLOB NOT NULL",
                                                                          "type INTEGER NOT NULL", "container TEXT NOT NULL", "origin TEXT NOT NULL"})},
        {"deleted_records", createStatement("deleted_records", {"id INTEGER PRIMARY KEY AUTOINCREMENT", "record_id TEXT NOT NULL UNIQUE",
                                                                "record_type TEXT NOT NULL", "server_change_token BLOB"})},
        {"fetched_zones", createStatement("fetched_zones", {"id INTEGER PRIMARY KEY AUTOINCREMENT", "zone_id TEXT NOT NULL",
                                                            "database_scope TEXT NOT NULL", "server_change_token BLOB", "fetch_type TEXT NOT NULL",
                                                            "UNIQUE(zone_id, database_scope)"})},
        {"records", createStatement("records", {"id INTEGER PRIMARY KEY AUTOINCREMENT", "record_type TEXT NOT NULL", "record_id TEXT NOT NULL UNIQUE",
                                                "creator_user_record_id TEXT", "creation_timestamp REAL", "creation_date TEXT",
                                                "last_modifier_user_record_id TEXT", "modification_timestamp REAL", "modification_date TEXT",
                                                "expiration_timestamp REAL", "expiration_date TEXT", "expired INTEGER", "modified_by_device TEXT",
                                                "size INTEGER"})},
        {"participants", createStatement("participants", {"id INTEGER PRIMARY KEY AUTOINCREMENT", "share_record_id TEXT NOT NULL",
                                                          "participant_id TEXT", "role TEXT NOT NULL", "acceptance_status TEXT NOT NULL",
                                                          "permission TEXT NOT NULL", "date_added_to_share_timestamp REAL",
                                                          "date_added_to_share_date TEXT", "user_record_id TEXT", "full_name TEXT",
                                                          "has_nimbra_account INTEGER", "email_address TEXT", "phone_number TEXT",
                                                          "is_current_user INTEGER DEFAULT 0"})},
    };
    return tables;
}

std::string lowercased(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A column name as an SQL identifier: in double quotes, an inner quote doubled, so a field
// name from the server is always one identifier and never part of the statement.
std::string quotedIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string userRecordIDText(const std::string& userRecordName) {
    return recordIDDumpText(QSRecordID(userRecordName, QSRecordZoneID(QSRecordZoneDefaultName)));
}

std::string describe(const Value& value) {
    if (const auto* s = value.asString()) return *s;
    if (auto flag = value.asBool()) return *flag ? "1" : "0";
    if (value.type() == Value::Type::Integer || value.type() == Value::Type::Unsigned) {
        return value.type() == Value::Type::Unsigned ? std::to_string(*value.asUInt64()) : std::to_string(*value.asInt64());
    }
    if (value.type() == Value::Type::Real) {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", *value.asDouble());
        return number;
    }
    return value.debugDescription();
}

std::string describe(const DumpValue& value) {
    if (const auto* v = std::get_if<Value>(&value)) return describe(*v);
    if (const auto* r = std::get_if<QSReference>(&value)) return recordIDDumpText(r->recordID);
    const auto& asset = std::get<QSAsset>(value);
    return asset.fileURL ? asset.fileURL->string() : asset.signature;
}

const char* typeName(const Value& value) {
    switch (value.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Descriptor: return "descriptor";
    case Value::Type::Error: return "error";
    default: return "value";
    }
}

bool isNumber(const Value& value) { return value.isNumber() || value.isBool(); }

// A number or a boolean (1 or 0) as a whole number; a real number is cut to one.
std::int64_t numberAsInt64(const Value& number) {
    if (auto flag = number.asBool()) return *flag ? 1 : 0;
    if (number.type() == Value::Type::Real) return static_cast<std::int64_t>(*number.asDouble());
    return number.asInt64().value_or(static_cast<std::int64_t>(number.asUInt64().value_or(0)));
}

std::optional<Data> assetBytes(const QSAsset& asset) {
    auto decoded = AssetFieldDecoder(FieldDecoderTraits{}).decode(QSRecordValue(asset), QSRecord());
    if (!decoded) return std::nullopt;
    const auto* value = std::get_if<Value>(&*decoded);
    return value && value->asData() ? std::optional(*value->asData()) : std::nullopt;
}

bool nameIsNeverRedacted(const std::string& column) {
    return column == "Position" || column.ends_with("_date") || column.ends_with("_timestamp") || column.ends_with("_generation") ||
           column.ends_with("_deviceIdentifier") || column.find("IdentityHash") != std::string::npos ||
           column.find("DeviceIdentifier") != std::string::npos;
}

const char* roleWord(QSShareParticipantRole role) {
    switch (static_cast<std::int64_t>(role)) {
    case 0: return "unknown";
    case 1: return "owner";
    case 2: return "administrator";
    case 3: return "privateUser";
    case 4: return "publicUser";
    default: return "<unknown role>";
    }
}

const char* statusWord(QSShareParticipantAcceptanceStatus status) {
    switch (static_cast<std::int64_t>(status)) {
    case 0: return "unknown";
    case 1: return "pending";
    case 2: return "accepted";
    case 3: return "removed";
    default: return "<unknown status>";
    }
}

const char* permissionWord(QSShareParticipantPermission permission) {
    switch (static_cast<std::int64_t>(permission)) {
    case 0: return "unknown";
    case 1: return "none";
    case 2: return "readOnly";
    case 3: return "readWrite";
    default: return "<unknown permission>";
    }
}

int bindSQLValue(KRTSQLiteStatement& statement, const SQLValue& value, int index) {
    return std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return statement.bindString(v, index);
            else if constexpr (std::is_same_v<T, double>) return statement.bindDouble(v, index);
            else if constexpr (std::is_same_v<T, std::int64_t>) return statement.bindInt64(v, index);
            else if constexpr (std::is_same_v<T, Data>) return statement.bindData(v, index);
            else return statement.bindNull(index);
        },
        value);
}

// The dump file, checked: created readable by its owner only (an existing one narrowed to
// that), a regular file of this user's, not a link, in a folder where no one else can swap
// the name for another file between this check and the database's own opening of it. The
// descriptor stays open so that the file the database opened can be compared with it.
struct CheckedDumpFile {
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
    CheckedDumpFile() = default;
    CheckedDumpFile(const CheckedDumpFile&) = delete;
    CheckedDumpFile& operator=(const CheckedDumpFile&) = delete;
    ~CheckedDumpFile() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

std::optional<std::string> prepareDumpFile(const std::filesystem::path& path, CheckedDumpFile& checked) {
    auto folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) return std::string(std::strerror(errno));
    struct stat folderStatus {};
    const bool folderRead = ::fstat(folderDescriptor, &folderStatus) == 0;
    const int folderError = errno;
    ::close(folderDescriptor);
    if (!folderRead) return std::string(std::strerror(folderError));
    const bool othersMayRename = (folderStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folderStatus.st_mode & S_ISVTX) == 0;
    if (othersMayRename || (folderStatus.st_uid != ::geteuid() && folderStatus.st_uid != 0)) {
        return std::string("its folder can be changed by other users");
    }

    checked.descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (checked.descriptor < 0) return std::string(std::strerror(errno));
    struct stat status {};
    if (::fstat(checked.descriptor, &status) != 0) return std::string(std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return std::string("not a regular file");
    // Another user's file may be renamed by them even in a folder that keeps others' names.
    if (status.st_uid != ::geteuid()) return std::string("owned by another user");
    if ((status.st_mode & 0777) != 0600 && ::fchmod(checked.descriptor, 0600) != 0) return std::string(std::strerror(errno));
    checked.device = status.st_dev;
    checked.inode = status.st_ino;
    return std::nullopt;
}

// The dump file as it is named in messages: its file URL.
std::string fileURLText(const std::filesystem::path& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    auto url = outside::URL::fileURL(error ? path : absolute);
    return url ? url->absoluteString() : path.string();
}

// Whether the name still leads, without a link, to the checked file.
bool stillTheCheckedFile(const std::filesystem::path& path, const CheckedDumpFile& checked) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == checked.device && status.st_ino == checked.inode;
}

}  // namespace

std::optional<Data> SkyledgerDatabaseDownloader::archiveToken(const QSServerChangeToken& token) {
    auto bytes = outside::cbor::encode(Value(Value::Dictionary{{"class", Value("QSServerChangeToken")}, {"opaque", Value(token.opaque)}}));
    if (!bytes.ok()) return std::nullopt;
    return *bytes;
}

std::optional<QSServerChangeToken> SkyledgerDatabaseDownloader::unarchiveToken(const Data& archive) {
    auto decoded = outside::cbor::decode(archive);
    if (!decoded.ok()) return std::nullopt;
    const Value* className = decoded->find("class");
    const Value* opaque = decoded->find("opaque");
    if (!className || !className->asString() || *className->asString() != "QSServerChangeToken" || !opaque || !opaque->asString()) {
        return std::nullopt;
    }
    return QSServerChangeToken{*opaque->asString()};
}

bool SkyledgerDatabaseDownloader::openDumpDatabase() {
    bool opened = false;
    databaseQueue_->sync([&] { opened = openOnQueue(); });
    return opened;
}

bool SkyledgerDatabaseDownloader::openOnQueue() {
    const auto& dumpFile = database_->url();
    CheckedDumpFile checked;
    if (auto problem = prepareDumpFile(dumpFile, checked)) {
        printDownloaderLine("Error opening database at " + fileURLText(dumpFile) + ": " + *problem);
        return false;
    }
    KRTSQLiteDatabase::OpenOptions options;
    // One file a person can copy away: no write-ahead log beside it.
    options.writeAheadLog = false;
    if (auto opened = database_->openWithOptions(options); !opened.ok()) {
        printDownloaderLine("Error opening database at " + fileURLText(dumpFile) + ": " + opened.error().localizedDescription());
        return false;
    }
    if (!stillTheCheckedFile(dumpFile, checked)) {
        database_->close();
        printDownloaderLine("Error opening database at " + fileURLText(dumpFile) + ": the file changed while it was opened");
        return false;
    }
    // A double-quoted token is always an identifier, never a string literal.
    sqlite3_db_config(database_->handle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    auto create = [&](const std::string& table, const std::string& sql) {
        if (_KRTSQLiteDatabaseExecuteAndReturnError(database_, nullptr, sql) == SQLITE_DONE) return true;
        printDownloaderLine("Error creating " + table + " table: " + database_->lastErrorMessage());
        return false;
    };
    const auto& tables = tableStatements();
    for (std::size_t i = 0; i < 4; ++i) {
        if (!create(tables[i].first, tables[i].second)) return false;
    }
    knownRecordColumns_.clear();
    auto rows = KRTSQLiteDatabaseFetch(database_, "PRAGMA table_info(records)");
    if (!rows.statement()) {
        printDownloaderLine("Error reading records table info: " + database_->lastErrorMessage());
        return false;
    }
    while (auto row = rows.nextObject()) {
        if (auto name = row->stringAtIndex(1)) knownRecordColumns_.insert(lowercased(*name));
    }
    rows.statement()->invalidate();
    return create(tables[4].first, tables[4].second);
}

void SkyledgerDatabaseDownloader::closeDumpDatabase() {
    databaseQueue_->sync([&] {
        database_->close();
        knownRecordColumns_.clear();
        warnedUnknownRecordTypes_.clear();
        warnedUnknownFields_.clear();
        warnedUnboundValueTypes_.clear();
    });
}

bool SkyledgerDatabaseDownloader::ensureRecordColumn(const std::string& name, const std::string& declaredType) {
    const std::string key = lowercased(name);
    if (knownRecordColumns_.contains(key)) return true;
    const std::string sql = "ALTER TABLE records ADD COLUMN " + quotedIdentifier(name) + " " + declaredType;
    if (_KRTSQLiteDatabaseExecuteAndReturnError(database_, nullptr, sql) != SQLITE_DONE) {
        printDownloaderLine("Error adding column " + name + ": " + database_->lastErrorMessage());
        return false;
    }
    knownRecordColumns_.insert(key);
    return true;
}

KRTHashGenerator* SkyledgerDatabaseDownloader::hashGeneratorForColumn(const std::string& name) {
    auto generator = hashGenerators_.find(name);
    if (generator == hashGenerators_.end()) {
        auto made = KRTHashGenerator::make();
        if (!made.ok()) return nullptr;
        generator = hashGenerators_.emplace(name, std::move(*made)).first;
    }
    return &generator->second;
}

std::string SkyledgerDatabaseDownloader::hashText(const std::string& column, const std::string& value) {
    KRTHashGenerator* generator = hashGeneratorForColumn(column);
    // Without a fresh key nothing may be written in the clear: the value becomes a mark.
    if (!generator) return "<unhashable>";
    return generator->generateHashStringWithComponents({value});
}

void SkyledgerDatabaseDownloader::saveRecord(const QSRecord& record, const std::string& containerName) {
    databaseQueue_->sync([&] {
        if (database_->isOpen()) saveRecordOnQueue(record, containerName);
    });
    if (QSRecordIsShare(record)) saveShareParticipants(record);
}

std::map<std::string, DumpValue> SkyledgerDatabaseDownloader::collectFieldValues(const QSRecord& record, const RecordTypeSchema* schema) {
    const std::string& type = record.recordType();
    std::map<std::string, DumpValue> values;
    if (!schema) {
        if (warnedUnknownRecordTypes_.insert(type).second) {
            printDownloaderLine("Warning: No schema for record type '" + type + "' — all fields will be saved without transformation.");
        }
        for (const auto& [name, raw] : record.values()) values.insert_or_assign(name, dumpValueOfRecordValue(raw));
        for (const auto& [name, raw] : record.encryptedValues()) values.insert_or_assign(name, dumpValueOfRecordValue(raw));
        return values;
    }
    for (const auto& [key, field] : schema->fields) {
        if (!field.decoder) continue;
        // Where the schema expects the field, else on the other side: records written by
        // another client keep some fields there, and a field in the schema is never
        // reported as unknown.
        const auto& source = field.decoder->isEncrypted() ? record.encryptedValues() : record.values();
        const auto& other = field.decoder->isEncrypted() ? record.values() : record.encryptedValues();
        const QSRecordValue* raw = nullptr;
        if (auto found = source.find(key); found != source.end()) raw = &found->second;
        else if (auto elsewhere = other.find(key); elsewhere != other.end()) raw = &elsewhere->second;
        if (!raw) continue;
        if (auto decoded = field.decoder->decode(*raw, record)) values.insert_or_assign(key, std::move(*decoded));
    }
    for (const bool encrypted : {false, true}) {
        for (const auto& [name, raw] : encrypted ? record.encryptedValues() : record.values()) {
            if (schema->fields.contains(name)) continue;
            if (warnedUnknownFields_.insert(type + "." + name).second) {
                printDownloaderLine(std::string("Warning: Unknown ") + (encrypted ? "encrypted " : "") + "field '" + name + "' on record type '" + type +
                                    "' — consider adding it to the schema.");
            }
            values.insert_or_assign(name, dumpValueOfRecordValue(raw));
        }
    }
    return values;
}

std::map<std::string, DumpValue> SkyledgerDatabaseDownloader::mergeGenerationColumns(const std::map<std::string, DumpValue>& values,
                                                                                     const std::map<std::string, std::string>& renames) {
    auto renamed = [&](const std::string& name) {
        auto to = renames.find(name);
        return to == renames.end() ? name : to->second;
    };
    std::map<std::string, DumpValue> columns;
    std::set<std::string> used;
    for (const auto& [name, value] : values) {
        if (!name.ends_with("_generation")) continue;
        const std::string device = name.substr(0, name.size() - std::string_view("_generation").size()) + "_deviceIdentifier";
        auto deviceValue = values.find(device);
        if (deviceValue == values.end()) continue;
        columns.insert_or_assign(renamed(name), Value(describe(value) + " " + describe(deviceValue->second)));
        used.insert(name);
        used.insert(device);
    }
    for (const auto& [name, value] : values) {
        if (!used.contains(name)) columns.insert_or_assign(renamed(name), value);
    }
    return columns;
}

bool SkyledgerDatabaseDownloader::shouldRedactField(const std::string& column, const std::string& recordType, const std::string& containerName) {
    if (const RecordTypeSchema* schema = recordTypeSchema(recordType, containerName)) {
        if (auto field = schema->fields.find(column); field != schema->fields.end()) {
            return field->second.decoder ? field->second.decoder->redact() : false;
        }
    }
    return !nameIsNeverRedacted(column);
}

bool SkyledgerDatabaseDownloader::ensureColumnsForValue(const std::string& name, const DumpValue& value, bool redacted) {
    if (std::holds_alternative<QSReference>(value)) return ensureRecordColumn(name, "BLOB");
    if (std::holds_alternative<QSAsset>(value)) return ensureRecordColumn(name, redacted ? "INTEGER" : "BLOB");
    const Value& v = std::get<Value>(value);
    if (v.asDate() && v.type() == Value::Type::Date) {
        return ensureRecordColumn(name + "_timestamp", "REAL") && ensureRecordColumn(name + "_date", "TEXT");
    }
    if (v.asData()) return ensureRecordColumn(name, redacted ? "INTEGER" : "BLOB");
    if (v.isString() || isNumber(v) || v.isArray() || v.isDictionary()) return ensureRecordColumn(name, "BLOB");
    return true;
}

void SkyledgerDatabaseDownloader::appendDateColumnValues(const std::string& column, std::optional<outside::Date> date, Row& row) {
    row.emplace_back(column + "_timestamp", date ? SQLValue(date->unixSeconds()) : SQLValue(std::monostate{}));
    row.emplace_back(column + "_date", date ? SQLValue(dumpDateFormatter().stringFromDate(*date)) : SQLValue(std::monostate{}));
}

void SkyledgerDatabaseDownloader::appendTextColumnValue(const std::string& column, const std::string& text, bool redacted, Row& row) {
    if (!redacted) row.emplace_back(column, text);
    else row.emplace_back(column, text.empty() ? std::string("<empty string>") : hashText(column, text));
}

void SkyledgerDatabaseDownloader::appendBytesColumnValue(const std::string& column, const Data& bytes, bool redacted, Row& row) {
    if (redacted) row.emplace_back(column, static_cast<std::int64_t>(bytes.size()));
    else row.emplace_back(column, bytes);
}

void SkyledgerDatabaseDownloader::appendDecodedColumnValues(const std::string& column, FieldColumnKind kind, const DumpValue& value,
                                                            bool redacted, Row& row) {
    const Value* v = std::get_if<Value>(&value);
    switch (kind) {
    case FieldColumnKind::text:
        if (v && v->asString()) appendTextColumnValue(column, *v->asString(), redacted, row);
        break;
    case FieldColumnKind::real:
        if (v && isNumber(*v)) row.emplace_back(column, v->type() == Value::Type::Real ? *v->asDouble() : static_cast<double>(numberAsInt64(*v)));
        break;
    case FieldColumnKind::integer:
        if (v && isNumber(*v)) row.emplace_back(column, numberAsInt64(*v));
        break;
    case FieldColumnKind::date:
        if (v && v->type() == Value::Type::Date) appendDateColumnValues(column, v->asDate(), row);
        break;
    case FieldColumnKind::blob:
        if (v && v->asData()) appendBytesColumnValue(column, *v->asData(), redacted, row);
        break;
    case FieldColumnKind::runtimeTyped: appendRuntimeColumnValues(column, value, redacted, row); break;
    }
}

SQLValue SkyledgerDatabaseDownloader::numberSQLValue(const Value& number) {
    if (number.type() == Value::Type::Real) return *number.asDouble();
    return numberAsInt64(number);
}

void SkyledgerDatabaseDownloader::appendRuntimeColumnValues(const std::string& column, const DumpValue& value, bool redacted, Row& row) {
    if (const auto* reference = std::get_if<QSReference>(&value)) {
        std::string text = recordIDDumpText(reference->recordID);
        if (reference->action == QSReferenceAction::DeleteSelf) text += " (DeleteSelf)";
        row.emplace_back(column, std::move(text));
        return;
    }
    if (const auto* asset = std::get_if<QSAsset>(&value)) {
        auto bytes = assetBytes(*asset);
        if (!bytes) row.emplace_back(column, std::monostate{});
        else appendBytesColumnValue(column, *bytes, redacted, row);
        return;
    }
    const Value& v = std::get<Value>(value);
    if (v.type() == Value::Type::Date) {
        appendDateColumnValues(column, v.asDate(), row);
    } else if (const auto* text = v.asString()) {
        appendTextColumnValue(column, *text, redacted, row);
    } else if (isNumber(v)) {
        row.emplace_back(column, numberSQLValue(v));
    } else if (const auto* bytes = v.asData()) {
        appendBytesColumnValue(column, *bytes, redacted, row);
    } else if (v.isArray() || v.isDictionary()) {
        appendRuntimeColumnValues(column, Value(describe(v)), redacted, row);
    } else {
        const std::string name = typeName(v);
        if (warnedUnboundValueTypes_.insert(column + ":" + name).second) {
            printDownloaderLine("Warning: Unhandled value type '" + name + "' for column '" + column + "' — value not stored.");
        }
    }
}

void SkyledgerDatabaseDownloader::saveRecordOnQueue(const QSRecord& record, const std::string& containerName) {
    const std::string& type = record.recordType();
    const RecordTypeSchema* schema = recordTypeSchema(type, containerName);
    static const std::map<std::string, std::string> noRenames;
    const auto columns = mergeGenerationColumns(collectFieldValues(record, schema), schema ? schema->columnRenames : noRenames);

    auto fieldOf = [&](const std::string& column) -> const RecordFieldSchema* {
        if (!schema) return nullptr;
        auto field = schema->fields.find(column);
        return field == schema->fields.end() || !field->second.decoder ? nullptr : &field->second;
    };
    auto isRedacted = [&](const std::string& column) { return !unredacted_ && shouldRedactField(column, type, containerName); };
    for (const auto& [column, value] : columns) {
        const bool redacted = isRedacted(column);
        const RecordFieldSchema* field = fieldOf(column);
        if (!field) {
            ensureColumnsForValue(column, value, redacted);
            continue;
        }
        switch (field->decoder->columnKind()) {
        case FieldColumnKind::text: ensureRecordColumn(column, "TEXT"); break;
        case FieldColumnKind::real: ensureRecordColumn(column, "REAL"); break;
        case FieldColumnKind::integer: ensureRecordColumn(column, "INTEGER"); break;
        case FieldColumnKind::date:
            ensureRecordColumn(column + "_timestamp", "REAL");
            ensureRecordColumn(column + "_date", "TEXT");
            break;
        case FieldColumnKind::blob: ensureRecordColumn(column, redacted ? "INTEGER" : "BLOB"); break;
        case FieldColumnKind::runtimeTyped: ensureColumnsForValue(column, value, redacted); break;
        }
    }

    // The row: system columns, then the fields.
    Row row;
    row.emplace_back("record_type", type);
    row.emplace_back("record_id", recordIDDumpText(record.recordID()));
    // The accounts' user record identifiers, as the participants' rows hold them (so the two
    // tables join); no user record (none in the public database) gives NULL.
    auto accountColumn = [&](const std::string& column, const std::string& userRecordName) {
        if (userRecordName.empty()) return row.emplace_back(column, std::monostate{});
        return row.emplace_back(column, userRecordIDText(userRecordName));
    };
    accountColumn("creator_user_record_id", record.creatorUserRecordName());
    appendDateColumnValues("creation", record.creationDate(), row);
    accountColumn("last_modifier_user_record_id", record.lastModifiedUserRecordName());
    appendDateColumnValues("modification", record.modificationDate(), row);
    appendDateColumnValues("expiration", record.expirationDate(), row);
    row.emplace_back("expired", std::int64_t(record.isExpired(outside::dispatch::wallNow()) ? 1 : 0));
    // This client holds the device's name as text, empty when the record names no device.
    const std::string& device = record.lastModifiedDevice();
    if (device.empty()) {
        row.emplace_back("modified_by_device", std::monostate{});
    } else {
        row.emplace_back("modified_by_device", unredacted_ ? device : hashText("modified_by_device", device));
    }
    // The server reports no size with a record; its size is that of the record as it is sent.
    row.emplace_back("size", static_cast<std::int64_t>(QSArchiveRecord(record).size()));

    for (const auto& [column, value] : columns) {
        const bool redacted = isRedacted(column);
        if (const RecordFieldSchema* field = fieldOf(column)) appendDecodedColumnValues(column, field->decoder->columnKind(), value, redacted, row);
        else appendRuntimeColumnValues(column, value, redacted, row);
    }

    // A field whose column another field or a system column already fills (a field named
    // "size", or "Visit_date" beside a date field "Visit") keeps the first value: one statement
    // cannot name a column twice.
    Row unique;
    std::set<std::string> named;
    for (auto& pair : row) {
        if (named.insert(lowercased(pair.first)).second) unique.push_back(std::move(pair));
    }

    std::string sql = "INSERT OR REPLACE INTO records (";
    std::string placeholders;
    for (std::size_t i = 0; i < unique.size(); ++i) {
        sql += (i ? ", " : "") + quotedIdentifier(unique[i].first);
        placeholders += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + placeholders + ")";
    auto statement = KRTSQLiteStatement::initWithDatabase(database_, sql);
    if (!statement.ok()) {
        printDownloaderLine("Error preparing record insert: " + statement.error().localizedDescription());
        return;
    }
    for (std::size_t i = 0; i < unique.size(); ++i) bindSQLValue(**statement, unique[i].second, static_cast<int>(i + 1));
    if ((*statement)->execute() != SQLITE_DONE) printDownloaderLine("Error saving record: " + database_->lastErrorMessage());
    (*statement)->invalidate();
}

void SkyledgerDatabaseDownloader::saveShareParticipants(const QSRecord& share) {
    databaseQueue_->sync([&] {
        if (database_->isOpen()) saveShareParticipantsOnQueue(share);
    });
}

void SkyledgerDatabaseDownloader::saveShareParticipantsOnQueue(const QSRecord& share) {
    const std::string shareID = recordIDDumpText(share.recordID());
    _KRTSQLiteDatabaseExecuteAndReturnError(database_, nullptr, "DELETE FROM participants WHERE share_record_id = ?", {Value(shareID)});
    const auto& current = share.currentUserParticipant();
    auto personal = [&](const std::string& column, const std::string& text) -> Value {
        if (text.empty()) return Value();
        return Value(unredacted_ ? text : hashText(column, text));
    };
    for (const auto& participant : QSShareAllParticipants(share)) {
        const auto& identity = participant.userIdentity;
        const std::string fullName = dumpPersonNameFormatter().stringFromPersonNameComponents(identity);
        const bool isCurrent = current && QSShareParticipantsAreSame(*current, participant);
        const auto& added = participant.dateAddedToShare;
        const std::vector<Value> values{
            Value(shareID),
            Value(participant.participantID),
            Value(roleWord(participant.role)),
            Value(statusWord(participant.acceptanceStatus)),
            Value(permissionWord(participant.permission)),
            added ? Value(added->unixSeconds()) : Value(),
            added ? Value(dumpDateFormatter().stringFromDate(*added)) : Value(),
            identity.userRecordName.empty() ? Value() : Value(userRecordIDText(identity.userRecordName)),
            personal("full_name", fullName),
            Value(identity.hasNimbraAccount),
            personal("email_address", identity.lookupInfo.emailAddress),
            personal("phone_number", identity.lookupInfo.phoneNumber),
            Value(isCurrent),
        };
        const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
            database_, nullptr,
            "INSERT INTO participants (share_record_id, participant_id, role, acceptance_status, permission, date_added_to_share_timestamp, "
            "date_added_to_share_date, user_record_id, full_name, has_nimbra_account, email_address, phone_number, is_current_user) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values);
        if (result != SQLITE_DONE) printDownloaderLine("Error saving participant: " + database_->lastErrorMessage());
    }
}

void SkyledgerDatabaseDownloader::saveDeletedRecord(const QSRecordID& recordID, const std::string& recordType,
                                                    const std::optional<QSServerChangeToken>& zoneToken) {
    const std::optional<Data> archive = zoneToken ? archiveToken(*zoneToken) : std::nullopt;
    databaseQueue_->sync([&] {
        if (!database_->isOpen()) return;
        const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
            database_, nullptr, "INSERT OR REPLACE INTO deleted_records (record_id, record_type, server_change_token) VALUES (?, ?, ?)",
            {Value(recordIDDumpText(recordID)), Value(recordType), archive ? Value(*archive) : Value()});
        if (result != SQLITE_DONE) printDownloaderLine("Error saving deleted record: " + database_->lastErrorMessage());
    });
}

void SkyledgerDatabaseDownloader::saveServerChangeToken(const Data& tokenArchive, ServerChangeTokenType type, const std::string& container,
                                                        const std::string& origin) {
    if (!database_->isOpen()) return;
    const int result = _KRTSQLiteDatabaseExecuteAndReturnError(
        database_, nullptr, "INSERT INTO server_change_tokens (token, type, container, origin) VALUES (?, ?, ?, ?)",
        {Value(tokenArchive), Value(static_cast<std::int64_t>(type)), Value(container), Value(origin)});
    if (result != SQLITE_DONE) printDownloaderLine("Error saving server change token: " + database_->lastErrorMessage());
}

std::optional<Data> SkyledgerDatabaseDownloader::latestServerChangeTokenArchive(ServerChangeTokenType type, const std::string& container,
                                                                                const std::string& origin) {
    if (!database_->isOpen()) return std::nullopt;
    auto rows = KRTSQLiteDatabaseFetch(database_,
                                       "SELECT token FROM server_change_tokens WHERE type = ? AND container = ? AND origin = ? ORDER BY id DESC LIMIT 1",
                                       {Value(static_cast<std::int64_t>(type)), Value(container), Value(origin)});
    if (!rows.statement()) return std::nullopt;
    std::optional<Data> archive;
    if (auto row = rows.nextObject()) archive = row->dataAtIndex(0);
    rows.statement()->invalidate();
    return archive;
}

std::optional<QSServerChangeToken> SkyledgerDatabaseDownloader::latestServerChangeToken(ServerChangeTokenType type, const std::string& container,
                                                                                        const std::string& origin) {
    auto archive = latestServerChangeTokenArchive(type, container, origin);
    return archive ? unarchiveToken(*archive) : std::nullopt;
}

std::optional<QSRecordID> SkyledgerDatabaseDownloader::parseFullyQualifiedRecordIdentifier(std::string_view text) {
    const auto open = text.rfind('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || open == 0 || open > close) return std::nullopt;
    if (text[open - 1] != ':') return std::nullopt;
    const std::string_view recordName = text.substr(0, open - 1);
    if (recordName.empty()) return std::nullopt;
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    const auto colon = inside.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view zone = inside.substr(0, colon);
    const std::string_view owner = inside.substr(colon + 1);
    if (zone.empty() || owner.empty()) return std::nullopt;
    return QSRecordID(std::string(recordName), QSRecordZoneID(std::string(zone), std::string(owner)));
}

SkyledgerDatabaseDownloader::ParsedRecordIdentifier SkyledgerDatabaseDownloader::ParsedRecordIdentifier::parse(const std::string& text) {
    if (auto id = parseFullyQualifiedRecordIdentifier(text)) return {text, FullyQualified{std::move(*id)}};
    return {text, BareRecordName{text}};
}

const QSRecordID* SkyledgerDatabaseDownloader::ParsedRecordIdentifier::fullyQualified() const {
    const auto* id = std::get_if<FullyQualified>(&kind);
    return id ? &id->recordID : nullptr;
}

const std::string* SkyledgerDatabaseDownloader::ParsedRecordIdentifier::bareRecordName() const {
    const auto* name = std::get_if<BareRecordName>(&kind);
    return name ? &name->recordName : nullptr;
}
