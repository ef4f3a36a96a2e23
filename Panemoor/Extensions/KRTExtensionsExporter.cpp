#include "Panemoor/Extensions/KRTExtensionsExporter.h"

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Log/Log.h"

using outside::Value;

namespace {

const outside::log::Handle& extensionsExportLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "Export");
    return handle;
}

void exporterAddIfGiven(Value::Dictionary& dictionary, std::string_view key, const std::optional<std::string>& value) {
    if (value) dictionary.emplace(std::string(key), Value(*value));
}

}  // namespace

Value::Dictionary KRTExtensionsExporter::extensionDataWithDisplayName(const std::string& displayName,
                                                                      const std::optional<std::string>& developerName,
                                                                      const std::string& composedIdentifier,
                                                                      const std::optional<std::string>& tolvanIdentifier,
                                                                      const std::optional<std::string>& alternatePlatformExtensionBundleIdentifier,
                                                                      const std::optional<std::string>& alternatePlatformAppBundleIdentifier) {
    Value::Dictionary entry{{std::string(KRTExtensionsExportDisplayNameKey), Value(displayName)},
                            {std::string(KRTExtensionsExportComposedIdentifierKey), Value(composedIdentifier)}};
    exporterAddIfGiven(entry, KRTExtensionsExportDeveloperNameKey, developerName);
    Value::Dictionary lookup;
    exporterAddIfGiven(lookup, KRTExtensionsExportStoreIdentifierKey, tolvanIdentifier);
    exporterAddIfGiven(lookup, KRTExtensionsExportKelvoOSExtensionBundleIdentifierKey, alternatePlatformExtensionBundleIdentifier);
    exporterAddIfGiven(lookup, KRTExtensionsExportKelvoOSAppBundleIdentifierKey, alternatePlatformAppBundleIdentifier);
    if (!lookup.empty()) entry.emplace(std::string(KRTExtensionsExportMarketplaceLookupKey), Value(std::move(lookup)));
    return entry;
}

outside::Result<std::shared_ptr<KRTExtensionsExporter>> KRTExtensionsExporter::initWithURL(const std::filesystem::path& url) {
    std::error_code ec;
    if (url.filename().empty() || !std::filesystem::is_directory(url.parent_path(), ec))
        return outside::Error::withDescription(std::string(KRTExtensionsExporterErrorDomain), 1,
                                               "The export file's folder does not exist.");
    return std::make_shared<KRTExtensionsExporter>(url);
}

KRTExtensionsExporter::KRTExtensionsExporter(std::filesystem::path url)
    : url_(std::move(url)), extensionsDataExportQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Velloway.KRTExtensionsExporter")) {}

void KRTExtensionsExporter::exportExtensionDictionaries(std::vector<Value> dictionaries, CompletionHandler completionHandler) {
    extensionsDataExportQueue_->async([url = url_, dictionaries = std::move(dictionaries), completionHandler = std::move(completionHandler)] {
        Value::Array entries;
        for (const auto& dictionary : dictionaries) {
            // Each entry is checked on its own, so one that JSON cannot hold costs only itself.
            auto encoded = dictionary.asDictionary() ? outside::json::encode(dictionary)
                                                     : outside::Result<std::string>(outside::Error::withDescription(
                                                           std::string(KRTExtensionsExporterErrorDomain), 2, "An entry is not a dictionary."));
            if (!encoded) {
                extensionsExportLog().error("Failed to serialize extensions entry: {}", {outside::log::Pub(encoded.error().localizedDescription())});
                continue;
            }
            entries.push_back(dictionary);
        }
        Value document(Value::Dictionary{{std::string(KRTExportDataTypeKey), Value(std::string(KRTExtensionsExportDataType))},
                                         {std::string(KRTExportSchemaVersionKey), Value(KRTExtensionsExportSchemaVersion)},
                                         {std::string(KRTExportExtensionsKey), Value(std::move(entries))}});
        std::optional<outside::Error> error;
        auto text = outside::json::encode(document, /*pretty=*/true);
        if (!text) {
            error = text.error();
        } else {
            const auto& bytes = *text;
            auto written = outside::writeFileAtomically(url, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
            if (!written) error = written.error();
        }
        // The file error names the export path, which is the user's.
        if (error) extensionsExportLog().error("Failed to finalize extensions export: {}", {outside::log::Priv(error->localizedDescription())});
        if (completionHandler) completionHandler(std::move(error));
    });
}
