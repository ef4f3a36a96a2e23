// The browser's data export files: one JSON document per export, holding the export's kind
// and schema version and the arrays of entries its exporter writes. An exporter opens arrays
// and appends entries through its JSON writer, then finishes the file, which replaces the
// destination at once, so a reader never sees half an export.
//
// An exporter and its writer are used by one thread (or serial queue) at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

inline constexpr std::string_view KRTExportDataTypeKey = "dataType";
inline constexpr std::string_view KRTExportSchemaVersionKey = "schemaVersion";
inline constexpr std::string_view KRTJSONExporterErrorDomain = "KRTJSONExporterErrorDomain";

// Collects the document's arrays in the order they are opened; entries go to the array opened last.
class KRTJSONWriter {
public:
    // An error when an array is open under the key already.
    outside::Status beginArrayForKey(std::string_view key);
    // An error when no array is open, or when JSON cannot hold the entry.
    outside::Status appendEntry(const outside::Value& entry);

    const std::vector<std::pair<std::string, outside::Value::Array>>& arrays() const { return arrays_; }

private:
    std::vector<std::pair<std::string, outside::Value::Array>> arrays_;
};

class KRTJSONExporter {
public:
    using CompletionHandler = std::function<void(std::optional<outside::Error>)>;
    virtual ~KRTJSONExporter() = default;

    // The kind and version the document names; each export kind answers its own.
    virtual std::string_view exportDataType() const = 0;
    virtual std::uint64_t exportSchemaVersion() const = 0;

    KRTJSONWriter& jsonWriter() { return writer_; }
    // Writes the document and calls back (on the calling thread) with the error, if any.
    void finishWithCompletionHandler(const CompletionHandler& completionHandler);

protected:
    // The check of the file's URL an exporter is made for: an error when its folder does not exist.
    static outside::Status validateURL(const std::filesystem::path& url);
    explicit KRTJSONExporter(std::filesystem::path url) : url_(std::move(url)) {}

private:
    std::filesystem::path url_;
    KRTJSONWriter writer_;
};
