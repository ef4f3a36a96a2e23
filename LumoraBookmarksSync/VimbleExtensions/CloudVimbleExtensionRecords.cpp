/*
 * Turns an extension into a sync record and back, and settles which of two records wins. The
 * metadata goes into encrypted fields and the extension's folder into a ZIP asset, whose one
 * top-level entry is named by the directory name field. In the other direction, readRecord
 * validates the fields and works out a destination without touching the disk, and
 * extractExtensionFolder then unpacks the archive there. The generation, kept as text, decides
 * conflicts in serverRecordWins, while mergeClientRecord puts the client's content onto the
 * server's record.
 */
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionRecords.h"

#include <charconv>

#include "Outside/Marrowin/Support/FileManagerExtras.h"
#include "Outside/Marrowin/Support/ZipFolderArchive.h"
#include "Outside/Nimbra/QSRecordArchive.h"

namespace fs = std::filesystem;
using outside::Error;

namespace lumora_vimble_records {

namespace {

constexpr const char* kVersion = "Version";
constexpr const char* kCreationDate = "CreationDate";
constexpr const char* kModifiedDate = "ModifiedDate";
constexpr const char* kName = "Name";
constexpr const char* kDescription = "Description";
constexpr const char* kSymbol = "Symbol";
constexpr const char* kSymbolColorName = "SymbolColorName";
constexpr const char* kPrompt = "Prompt";
constexpr const char* kDirectoryName = "DirectoryName";
constexpr const char* kGeneration = "Generation";
constexpr const char* kExtensionFolder = "ExtensionFolder";
// The fields mergeClientRecord copies or erases. A key that makeRecord writes but this list lacks
// would keep the server's value through a merge, mixing two versions of one extension.
constexpr const char* kEncryptedKeys[] = {kVersion, kCreationDate, kModifiedDate, kName,          kDescription,
                                          kSymbol,  kSymbolColorName, kPrompt,    kDirectoryName, kGeneration};

// The domain and code are the same for each failure, so only the description tells them apart.
Error recordError(std::string description) { return Error::withDescription("com.zantic.Lumora.VimbleExtensionRecord", 1, std::move(description)); }

// Null both for an absent key and for a value that is not a string, so callers need one check for
// the two.
const std::string* encryptedString(const QSRecord& record, const char* key) {
    auto it = record.encryptedValues().find(key);
    return it == record.encryptedValues().end() ? nullptr : it->second.asString();
}

// A path with a trailing slash has an empty filename(): "/x/Foo/" becomes "/x/Foo", while "/x/Foo"
// comes back unchanged. Callers that take the folder's name or its parent need this form first.
fs::path folderOf(const fs::path& baseURL) { return baseURL.filename().empty() ? baseURL.parent_path() : baseURL; }

// The ZIP copy of `folder` that a coordinated read for uploading hands its reader (the folder
// its one top-level entry), in a temporary folder of its own beside `near`; the caller moves
// the copy away and removes that folder. This platform has no file coordination to make the
// copy, so it is made here.
outside::Result<fs::path> zipCopyForUploading(const fs::path& folder, const fs::path& near) {
    auto copies = lumora_createTemporaryDirectoryAppropriateForURL(near);
    if (!copies) return copies.error();
    const fs::path copy = *copies / (folder.filename().string() + ".zip");
    if (auto packed = outside::ziparchive::writeFolderArchive(folder, copy); !packed) {
        // The caller learns of the temporary folder only through the returned path, so on failure
        // it has to be removed here. The packing error is the one reported, whatever becomes of
        // the removal.
        std::error_code ignored;
        fs::remove_all(*copies, ignored);
        return packed.error();
    }
    return copy;
}

}  // namespace

QSRecordZoneID recordZoneID() { return QSRecordZoneID(KRTCloudVimbleExtensionsZoneName); }

// Counter 7 from device "A" gives "7:A". A missing or invalid generation gives an empty text,
// which generationFromString refuses, so readRecord reports a record holding it as Unreadable.
std::string generationString(const std::optional<KRTCRDTGeneration>& generation) {
    if (!generation || !generation->isValid()) return {};
    return std::to_string(generation->generation()) + ":" + generation->deviceIdentifier();
}

// The reverse of generationString. The split is at the first colon, so a device identifier may
// hold colons itself: "7:A:B" is counter 7 and device "A:B". Both sides must be non-empty.
std::optional<KRTCRDTGeneration> generationFromString(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    std::uint64_t counter = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + colon, counter);
    // from_chars stops quietly at the first non-digit, so "7x:A" parses as 7 with `end` short of
    // the colon; the comparison catches that. A counter too large for 64 bits sets `error`, and
    // zero is refused.
    if (error != std::errc() || end != text.data() + colon || counter == 0) return std::nullopt;
    return KRTCRDTGeneration(std::string(text.substr(colon + 1)), counter);
}

// The limit counts bytes, not characters. Refusing a leading dot also rules out "." and "..", so
// an accepted name appended to a directory stays inside it.
bool lumora_isValidFilename(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '.') return false;
    // Unsigned matters: as signed char, the bytes of non-ASCII UTF-8 could be negative and fail
    // the test against 0x20.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return name != KRTVimbleExtensionsDatabaseController::kIndexFileName &&
           name != std::string(KRTVimbleExtensionsDatabaseController::kIndexFileName) + ".unreadable";
}

// Works on a copy, so the caller's record keeps its fields. With both value maps cleared, the
// archived data holds neither the metadata nor the asset.
outside::Data encodedSystemFieldsData(const QSRecord& record) {
    QSRecord fields = record;
    fields.values().clear();
    fields.encryptedValues().clear();
    return QSArchiveRecord(fields);
}

// On success the record's asset refers to a file in `temporaryDirectory`, so that file must stay
// until the record has been used. `zone` matters only when the change brings no record.
outside::Result<QSRecord> makeRecord(const KRTVimbleExtension& extension, const KRTVimbleExtensionsDatabaseController::SyncChange& change,
                                     const fs::path& temporaryDirectory, const QSRecordZoneID& zone) {
    // An existing record is built upon, so what it carries besides the fields set below is kept. A
    // new one is named by the extension's UUID, which readRecord parses back from the record name.
    QSRecord record = change.record ? *change.record
                                    : QSRecord(KRTCloudVimbleExtensionRecordType, QSRecordID(extension.id().uuidString(), zone));
    auto& encrypted = record.encryptedValues();
    const fs::path folder = folderOf(extension.baseURL());
    encrypted.insert_or_assign(kVersion, QSRecordValue(extension.version()));
    encrypted.insert_or_assign(kCreationDate, QSRecordValue(extension.creationDate()));
    encrypted.insert_or_assign(kModifiedDate, QSRecordValue(extension.modifiedDate()));
    encrypted.insert_or_assign(kName, QSRecordValue(extension.name()));
    encrypted.insert_or_assign(kDescription, QSRecordValue(extension.description()));
    encrypted.insert_or_assign(kSymbol, QSRecordValue(extension.selectedSymbol()));
    encrypted.insert_or_assign(kSymbolColorName, QSRecordValue(std::string(KRTVimbleExtension::rawValue(extension.selectedColor()))));
    encrypted.insert_or_assign(kPrompt, QSRecordValue(extension.prompt()));
    encrypted.insert_or_assign(kDirectoryName, QSRecordValue(folder.filename().string()));
    encrypted.insert_or_assign(kGeneration, QSRecordValue(generationString(change.crdtGeneration)));

    auto copy = zipCopyForUploading(folder, temporaryDirectory / folder.filename());
    if (!copy) return copy.error();
    // Two extensions' folders may share a name; each archive gets a file of its own.
    auto archive = lumora_moveItemAtURLToURLWithUniqueName(*copy, temporaryDirectory / copy->filename());
    std::error_code ignored;
    // Done before `archive` is checked, so the temporary folder goes whether or not the move
    // succeeded.
    fs::remove_all(copy->parent_path(), ignored);
    if (!archive) return archive.error();
    record.values().insert_or_assign(kExtensionFolder, QSRecordValue(QSAsset(*archive)));
    return record;
}

// `problem` always names the stage not yet passed: it moves from Unreadable through WithoutArchive
// and InvalidDirectoryName to None, and each early return leaves it there. `id` is set from
// WithoutArchive on; the archive, destination, generation and extension only with None.
ReadRecord readRecord(const QSRecord& record, const fs::path& extensionsDirectory) {
    ReadRecord read;
    read.problem = ReadRecord::Problem::Unreadable;
    const auto& encrypted = record.encryptedValues();
    auto field = [&](const char* key) -> const QSRecordValue* {
        auto it = encrypted.find(key);
        return it == encrypted.end() ? nullptr : &it->second;
    };
    const QSRecordValue* version = field(kVersion);
    const QSRecordValue* created = field(kCreationDate);
    const QSRecordValue* modified = field(kModifiedDate);
    const std::string* name = encryptedString(record, kName);
    const std::string* description = encryptedString(record, kDescription);
    const std::string* symbol = encryptedString(record, kSymbol);
    const std::string* colorName = encryptedString(record, kSymbolColorName);
    const std::string* prompt = encryptedString(record, kPrompt);
    const std::string* directoryName = encryptedString(record, kDirectoryName);
    const std::string* generationText = encryptedString(record, kGeneration);
    if (!version || !version->asInt64() || !created || !created->asDate() || !modified || !modified->asDate() || !name || !description ||
        !symbol || !colorName || !prompt || !directoryName || !generationText) {
        return read;
    }
    auto color = KRTVimbleExtension::colorFromRawValue(*colorName);
    auto generation = generationFromString(*generationText);
    auto id = outside::UUID::fromString(record.recordID().recordName);
    const QSRecordValue* folderValue = record.objectForKey(kExtensionFolder);
    const QSAsset* asset = folderValue ? folderValue->asAsset() : nullptr;
    // An absent asset field makes the record unreadable, whereas an asset without a file passes
    // here and ends as WithoutArchive, with `id` known.
    if (!color || !generation || !id || !asset) return read;
    read.id = *id;
    read.problem = ReadRecord::Problem::WithoutArchive;
    if (!asset->fileURL) return read;
    read.problem = ReadRecord::Problem::InvalidDirectoryName;
    // The last component of the path the text names, as of a file URL made from it: trailing
    // slashes name no component of their own.
    std::string_view named = *directoryName;
    while (named.size() > 1 && named.back() == '/') named.remove_suffix(1);
    // "a/Foo//" has lost its slashes by now and yields "Foo". A lone "/" keeps its slash, yields
    // an empty name and is refused below.
    const std::string folderName = fs::path(named).filename().string();
    if (!lumora_isValidFilename(folderName)) return read;
    // A UUID as folder name is accepted only if it is this extension's own, since identifierFolder
    // gives that path to the extension with that UUID.
    if (auto named = outside::UUID::fromString(folderName); named && *named != *id) return read;
    read.problem = ReadRecord::Problem::None;
    read.archive = *asset->fileURL;
    read.folderName = folderName;
    read.destination = extensionsDirectory / folderName;
    read.generation = generation;
    read.syncData = encodedSystemFieldsData(record);
    // The record has no field for the usage description, so none is passed on. Appending "" gives
    // the base URL the trailing slash that folderOf takes off again.
    read.extension = std::make_shared<KRTVimbleExtension>(static_cast<int>(*version->asInt64()), *id, *created->asDate(), *modified->asDate(), *name,
                                                          *description, std::string(), *symbol, *color, *prompt, read.destination / "");
    return read;
}

fs::path identifierFolder(const outside::UUID& id, const fs::path& extensionsDirectory) { return extensionsDirectory / id.uuidString(); }

// Changes only the path in the copy; no files move. Going through folderOf first makes "X" and
// "X/" both end in a single slash.
KRTVimbleExtensionPtr extensionInFolder(const KRTVimbleExtension& e, const fs::path& folder) {
    return std::make_shared<KRTVimbleExtension>(e.version(), e.id(), e.creationDate(), e.modifiedDate(), e.name(), e.description(), e.usageDescription(),
                                                e.selectedSymbol(), e.selectedColor(), e.prompt(), folderOf(folder) / "");
}

// `archiveFolder` is the folder's name inside the ZIP, for when it differs from the destination's:
// "Foo" can be unpacked to a folder named by a UUID. Left empty, the destination's own name is
// looked for.
outside::Status extractExtensionFolder(const fs::path& archive, const fs::path& destinationURL, const std::string& archiveFolder) {
    const fs::path destination = folderOf(destinationURL);
    const fs::path archived = archiveFolder.empty() ? destination.filename() : fs::path(archiveFolder);
    if (archived.has_parent_path() || !lumora_isValidFilename(archived.string())) return recordError("Not a folder name: " + archived.string());
    // The work folder is made on the destination's volume, not the archive's: the unpacked
    // folder moves in by a rename, which cannot cross volumes (the move that a coordinated
    // write would make is not on this platform).
    auto work = lumora_createTemporaryDirectoryAppropriateForURL(destination);
    if (!work) return work.error();
    // Wrapped in a lambda so that each way out, failed or not, still reaches the removal of the
    // work folder.
    auto unpacked = [&]() -> outside::Status {
        if (auto extracted = lumora_extractZipArchiveAtURL(archive, *work, /*copyQuarantine=*/false); !extracted) return extracted;
        const fs::path folder = *work / archived;
        std::error_code error;
        // Checked before the earlier folder goes: an archive without the folder would
        // otherwise leave the extension with no files at all.
        if (!fs::is_directory(fs::symlink_status(folder, error))) {
            // A symbolic link to a folder ends here too, since symlink_status does not follow it.
            return recordError("The archive does not hold the folder " + archived.string());
        }
        // The old folder has to go first because a rename cannot replace a directory that has
        // contents. A destination that does not exist yet is no error.
        fs::remove_all(destination, error);
        if (error && error != std::errc::no_such_file_or_directory) return recordError("Cannot remove the earlier folder: " + error.message());
        fs::rename(folder, destination, error);
        if (error) return recordError("Cannot move the unpacked folder in place: " + error.message());
        return {};
    }();
    std::error_code error;
    fs::remove_all(*work, error);
    // The unpacking error takes precedence over a cleanup error. When only the cleanup fails, the
    // status is an error although the new folder is already in place.
    if (!unpacked) return unpacked;
    if (error) return recordError("Cannot remove the work folder: " + error.message());
    return {};
}

// With two readable generations the server wins only if the client's is strictly lower, so on a
// tie the client wins. A readable generation beats a missing or malformed one, and with neither
// readable the server wins.
bool serverRecordWins(const QSRecord& serverRecord, const QSRecord& clientRecord) {
    auto generationOf = [](const QSRecord& record) {
        const std::string* text = encryptedString(record, kGeneration);
        return generationFromString(text ? *text : std::string());
    };
    auto server = generationOf(serverRecord);
    auto client = generationOf(clientRecord);
    if (server && client) return *client < *server;
    if (server) return true;
    if (client) return false;
    return true;
}

// The result is the server's record with the client's content. A field the client lacks is erased
// rather than left, so no server value survives among the client's.
QSRecord mergeClientRecord(const QSRecord& clientRecord, QSRecord serverRecord) {
    for (const char* key : kEncryptedKeys) {
        auto it = clientRecord.encryptedValues().find(key);
        if (it != clientRecord.encryptedValues().end())
            serverRecord.encryptedValues().insert_or_assign(key, it->second);
        else
            serverRecord.encryptedValues().erase(key);
    }
    // The archive travels with the directory name field, which names the folder inside it; taking
    // one without the other could leave extraction looking for a folder the ZIP does not hold.
    if (const QSRecordValue* folder = clientRecord.objectForKey(kExtensionFolder))
        serverRecord.values().insert_or_assign(kExtensionFolder, *folder);
    else
        serverRecord.values().erase(kExtensionFolder);
    return serverRecord;
}

}  // namespace lumora_vimble_records
