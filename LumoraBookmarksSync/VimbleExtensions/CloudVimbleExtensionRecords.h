// The cloud record of a generated extension: type "CloudVimbleExtension" in the zone
// "VimbleExtensions", named by the extension's identifier, ten end-to-end encrypted metadata
// fields and the extension's folder as a ZIP archive asset ("ExtensionFolder"). How a record is
// built from a local extension, what makes a fetched record acceptable, where its folder goes,
// and which of two copies wins when the server refuses a save.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"

inline constexpr const char* KRTCloudVimbleExtensionRecordType = "CloudVimbleExtension";
inline constexpr const char* KRTCloudVimbleExtensionsZoneName = "VimbleExtensions";

namespace lumora_vimble_records {

// The zone owned by the current user.
QSRecordZoneID recordZoneID();

// The text form of a generation, "<counter>:<device identifier>"; the empty string for none.
std::string generationString(const std::optional<KRTCRDTGeneration>& generation);
// Nothing for a text that is not such a form (the empty string included).
std::optional<KRTCRDTGeneration> generationFromString(std::string_view text);

// Whether `name` can be one file name in the extensions folder: not empty, at most 255 bytes,
// not "." or "..", not hidden, no slash, back slash, control character or NUL, and not one of
// the store's own files.
bool lumora_isValidFilename(std::string_view name);

// The record's system fields (identifier, type, change tag, dates) without its values, as the
// local database keeps them.
outside::Data encodedSystemFieldsData(const QSRecord& record);

// The record to save for `extension`: the change's stored record when it has one (so its change
// tag goes along), else a new one in `zone`; the folder's ZIP copy is moved into
// `temporaryDirectory` under a name no other archive of the push uses. The coordinator's
// makeRecord is this with its zone.
outside::Result<QSRecord> makeRecord(const KRTVimbleExtension& extension, const KRTVimbleExtensionsDatabaseController::SyncChange& change,
                                     const std::filesystem::path& temporaryDirectory, const QSRecordZoneID& zone = recordZoneID());

// A fetched record read for local use. A folder name that is an extension identifier is kept
// for the extension with that identifier: another record naming it is refused as an invalid
// folder name.
struct ReadRecord {
    enum class Problem { None, Unreadable, WithoutArchive, InvalidDirectoryName };
    Problem problem = Problem::None;
    // Set when the problem is None (the identifier from WithoutArchive on).
    std::optional<outside::UUID> id;
    KRTVimbleExtensionPtr extension;
    std::optional<KRTCRDTGeneration> generation;
    std::optional<outside::Data> syncData;
    std::filesystem::path archive;
    // The folder the record names (its archive's top-level folder) and that folder in
    // `extensionsDirectory`, where `extension` has its files.
    std::string folderName;
    std::filesystem::path destination;
};
ReadRecord readRecord(const QSRecord& record, const std::filesystem::path& extensionsDirectory);

// The folder named by an extension's identifier in `extensionsDirectory`, which only the record
// of that extension may use.
std::filesystem::path identifierFolder(const outside::UUID& id, const std::filesystem::path& extensionsDirectory);
// `extension` with its files in `folder` instead.
KRTVimbleExtensionPtr extensionInFolder(const KRTVimbleExtension& extension, const std::filesystem::path& folder);

// Unpacks the archive file into `destination` (a folder inside `extensionsDirectory`), replacing
// what was there. The archive's top-level folder must be named `archiveFolder` (by default like
// the destination).
outside::Status extractExtensionFolder(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                       const std::string& archiveFolder = {});

// True when the server's copy is to be applied locally, false when the sent values go again.
bool serverRecordWins(const QSRecord& serverRecord, const QSRecord& clientRecord);
// The server's copy carrying the client's values.
QSRecord mergeClientRecord(const QSRecord& clientRecord, QSRecord serverRecord);

}  // namespace lumora_vimble_records
