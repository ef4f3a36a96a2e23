/*
 * Gathers the metadata into one JSON value and writes it to a file, replacing what the file held.
 */
#include "Outside/Velloway/PageCollection/KRTPageCollectionMetadata.h"

#include <cerrno>
#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Base/POSIXError.h"

using namespace outside;

Status KRTPageCollectionMetadata::writeMetadataJSONToURL(const std::filesystem::path& file) const {
    Value::Dictionary size;
    size["width"] = Value(viewportSize_.width);
    size["height"] = Value(viewportSize_.height);
    Value::Dictionary root;
    root["url"] = Value(url_);
    root["pageTitle"] = Value(pageTitle_);
    root["userAgent"] = Value(userAgent_);
    root["viewportSize"] = Value(std::move(size));
    root["indexFileName"] = Value(indexFileName_);
    root["screenCaptureFileName"] = Value(screenCaptureFileName_);
    root["collectionMethod"] = Value(collectionMethod_);
    auto text = json::encode(Value(std::move(root)), true);
    // Encoding comes before the file is opened, so a failure here leaves an existing file
    // untouched.
    if (!text) return text.error();
    std::ofstream out(file, std::ofstream::binary | std::ofstream::trunc);
    if (out) out << *text;
    // Closing flushes the buffer, so a write error that shows only then is still caught by the
    // next test.
    if (out) out.close();
    if (!out) return posixError(errno ? errno : EIO, "write", file);
    return Status::success();
}
