// Writes the browser's enabled extensions into a data export file: a JSON document with the
// export's kind and schema version and one array of entries, one per extension. The export
// is written on a serial queue of its own and replaces the file at once when finished, so a
// reader never sees half an export.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"

inline constexpr std::string_view KRTExtensionsExportDataType = "extensions";
inline constexpr std::uint64_t KRTExtensionsExportSchemaVersion = 1;
inline constexpr std::string_view KRTExportDataTypeKey = "dataType";
inline constexpr std::string_view KRTExportSchemaVersionKey = "schemaVersion";
inline constexpr std::string_view KRTExportExtensionsKey = "extensions";
inline constexpr std::string_view KRTExtensionsExportDisplayNameKey = "displayName";
inline constexpr std::string_view KRTExtensionsExportComposedIdentifierKey = "composedIdentifier";
inline constexpr std::string_view KRTExtensionsExportDeveloperNameKey = "developerName";
inline constexpr std::string_view KRTExtensionsExportMarketplaceLookupKey = "marketplaceLookup";
inline constexpr std::string_view KRTExtensionsExportStoreIdentifierKey = "storeIdentifier";
inline constexpr std::string_view KRTExtensionsExportKelvoOSExtensionBundleIdentifierKey = "kelvoOSExtensionBundleIdentifier";
inline constexpr std::string_view KRTExtensionsExportKelvoOSAppBundleIdentifierKey = "kelvoOSAppBundleIdentifier";

inline constexpr std::string_view KRTExtensionsExporterErrorDomain = "KRTExtensionsExporterErrorDomain";

// Who gathers the entries of the extensions to export.
class KRTExtensionsExportDataSource {
public:
    virtual ~KRTExtensionsExportDataSource() = default;
    virtual std::vector<outside::Value::Dictionary> extensionsDataForExport() = 0;
};

class KRTExtensionsExporter {
public:
    using CompletionHandler = std::function<void(std::optional<outside::Error>)>;

    static std::string_view dataType() { return KRTExtensionsExportDataType; }
    static std::uint64_t schemaVersion() { return KRTExtensionsExportSchemaVersion; }

    // One entry: the display name and composed identifier always; the developer's name and a
    // store lookup dictionary (of the identifiers given) only when given.
    static outside::Value::Dictionary extensionDataWithDisplayName(const std::string& displayName,
                                                                   const std::optional<std::string>& developerName,
                                                                   const std::string& composedIdentifier,
                                                                   const std::optional<std::string>& tolvanIdentifier,
                                                                   const std::optional<std::string>& alternatePlatformExtensionBundleIdentifier,
                                                                   const std::optional<std::string>& alternatePlatformAppBundleIdentifier);

    // An exporter for the file at `url`; an error when its folder does not exist.
    static outside::Result<std::shared_ptr<KRTExtensionsExporter>> initWithURL(const std::filesystem::path& url);

    // Returns at once. An entry that cannot be written is logged and left out; the completion
    // (when given) runs on the exporter's queue with the error of writing the file, if any.
    void exportExtensionDictionaries(std::vector<outside::Value> dictionaries, CompletionHandler completionHandler);

    explicit KRTExtensionsExporter(std::filesystem::path url);

private:
    std::filesystem::path url_;
    outside::dispatch::QueuePtr extensionsDataExportQueue_;
};
