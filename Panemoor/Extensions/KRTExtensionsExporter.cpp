#include "Panemoor/Extensions/KRTExtensionsExporter.h"

#include "Outside/Log/Log.h"

using outside::Value;

namespace {

const outside::log::Handle& extensionsExportLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "Export");
    return handle;
}

// What an error may tell in the log: its domain and code, never its text, which may name the
// user's files.
std::string privacyPreservingDescription(const outside::Error& error) { return error.domain + " " + std::to_string(error.code); }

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
    if (auto valid = validateURL(url); !valid) return valid.error();
    return std::shared_ptr<KRTExtensionsExporter>(new KRTExtensionsExporter(url));
}

KRTExtensionsExporter::KRTExtensionsExporter(std::filesystem::path url)
    : KRTJSONExporter(std::move(url)), extensionsDataExportQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Velloway.KRTExtensionsExporter")) {}

void KRTExtensionsExporter::exportExtensionDictionaries(std::vector<Value> dictionaries, CompletionHandler completionHandler) {
    extensionsDataExportQueue_->async([self = shared_from_this(), dictionaries = std::move(dictionaries), completionHandler = std::move(completionHandler)] {
        auto& writer = self->jsonWriter();
        if (auto opened = writer.beginArrayForKey(KRTExportExtensionsKey); !opened)
            extensionsExportLog().error("Failed to serialize extensions entry: {}", {outside::log::Pub(privacyPreservingDescription(opened.error()))});
        for (const auto& dictionary : dictionaries) {
            // Only entry dictionaries belong in the array.
            auto appended = dictionary.asDictionary() ? writer.appendEntry(dictionary)
                                                      : outside::Status(outside::Error(std::string(KRTJSONExporterErrorDomain), 4));
            if (!appended)
                extensionsExportLog().error("Failed to serialize extensions entry: {}", {outside::log::Pub(privacyPreservingDescription(appended.error()))});
        }
        self->finishWithCompletionHandler([&completionHandler](std::optional<outside::Error> error) {
            if (error) extensionsExportLog().error("Failed to finalize extensions export: {}", {outside::log::Pub(privacyPreservingDescription(*error))});
            if (completionHandler) completionHandler(std::move(error));
        });
    });
}
