// Writes the browser's enabled extensions into a data export file, one of the browser's JSON
// exports: one array of entries, one per extension. The export is written on a serial queue
// of its own.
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
#include "Outside/Marrowin/Support/KRTJSONExporter.h"

inline constexpr std::string_view KRTExtensionsExportDataType = "extensions";
inline constexpr std::uint64_t KRTExtensionsExportSchemaVersion = 1;
inline constexpr std::string_view KRTExportExtensionsKey = "extensions";
inline constexpr std::string_view KRTExtensionsExportDisplayNameKey = "displayName";
inline constexpr std::string_view KRTExtensionsExportComposedIdentifierKey = "composedIdentifier";
inline constexpr std::string_view KRTExtensionsExportDeveloperNameKey = "developerName";
inline constexpr std::string_view KRTExtensionsExportMarketplaceLookupKey = "marketplaceLookup";
inline constexpr std::string_view KRTExtensionsExportStoreIdentifierKey = "storeIdentifier";
inline constexpr std::string_view KRTExtensionsExportKelvoOSExtensionBundleIdentifierKey = "kelvoOSExtensionBundleIdentifier";
inline constexpr std::string_view KRTExtensionsExportKelvoOSAppBundleIdentifierKey = "kelvoOSAppBundleIdentifier";

// Who gathers the entries of the extensions to export.
class KRTExtensionsExportDataSource {
public:
    virtual ~KRTExtensionsExportDataSource() = default;
    virtual std::vector<outside::Value::Dictionary> extensionsDataForExport() = 0;
};

class KRTExtensionsExporter : public KRTJSONExporter, public std::enable_shared_from_this<KRTExtensionsExporter> {
public:
    static std::string_view dataType() { return KRTExtensionsExportDataType; }
    static std::uint64_t schemaVersion() { return KRTExtensionsExportSchemaVersion; }
    std::string_view exportDataType() const override { return dataType(); }
    std::uint64_t exportSchemaVersion() const override { return schemaVersion(); }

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
    // (when given) runs on the exporter's queue with the error of finishing the file, if any.
    // The exporter lives until its export is written.
    void exportExtensionDictionaries(std::vector<outside::Value> dictionaries, CompletionHandler completionHandler);

private:
    explicit KRTExtensionsExporter(std::filesystem::path url);

    outside::dispatch::QueuePtr extensionsDataExportQueue_;
};
