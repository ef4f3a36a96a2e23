/*
 * Gathers entries in memory, array by array, and turns them into a file only at the finish. Errors
 * while opening an array or appending go straight back to the caller, while encoding and writing
 * errors reach the completion handler.
 */
#include "Outside/Marrowin/Support/KRTJSONExporter.h"

#include <algorithm>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"

using outside::Value;

outside::Status KRTJSONWriter::beginArrayForKey(std::string_view key) {
    // Keys stay unique because the finish stores the arrays in a dictionary, where a second array
    // under the same key would replace the first.
    if (std::any_of(arrays_.begin(), arrays_.end(), [&](const auto& array) { return array.first == key; }))
        return outside::Error::withDescription(std::string(KRTJSONExporterErrorDomain), 1, "The export already has an array under this key.");
    arrays_.emplace_back(std::string(key), Value::Array{});
    return outside::Status::success();
}

outside::Status KRTJSONWriter::appendEntry(const Value& entry) {
    if (arrays_.empty())
        return outside::Error::withDescription(std::string(KRTJSONExporterErrorDomain), 2, "No array of the export is open.");
    // Each entry is checked on its own, so one that JSON cannot hold costs only itself.
    if (auto encoded = outside::json::encode(entry); !encoded) return encoded.error();
    arrays_.back().second.push_back(entry);
    return outside::Status::success();
}

outside::Status KRTJSONExporter::validateURL(const std::filesystem::path& url) {
    std::error_code ec;
    // A path ending in a separator has no file name and is refused. A bare "export.json" is
    // refused too, since its parent path is empty. The error code overload reports a failed lookup
    // as false instead of throwing.
    if (url.filename().empty() || !std::filesystem::is_directory(url.parent_path(), ec))
        return outside::Error::withDescription(std::string(KRTJSONExporterErrorDomain), 3, "The export file's folder does not exist.");
    return outside::Status::success();
}

void KRTJSONExporter::finishWithCompletionHandler(const CompletionHandler& completionHandler) {
    Value::Dictionary document{{std::string(KRTExportDataTypeKey), Value(std::string(exportDataType()))},
                               {std::string(KRTExportSchemaVersionKey), Value(exportSchemaVersion())}};
    for (const auto& [key, entries] : writer_.arrays()) document[key] = Value(entries);
    std::optional<outside::Error> error;
    auto text = outside::json::encode(Value(std::move(document)), /*pretty=*/true);
    // When encoding fails the write is skipped, so the destination keeps its former content.
    if (!text) {
        error = text.error();
    } else {
        const auto& bytes = *text;
        auto written = outside::writeFileAtomically(url_, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (!written) error = written.error();
    }
    if (completionHandler) completionHandler(std::move(error));
}
