// A file attached to a record field. On the way up the client reads the file at `fileURL`
// and uploads its bytes; the server keeps them by content (SHA-256). On the way down the
// client fetches the bytes into its asset cache and sets `fileURL` to the cached copy.
// A plain value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct QSAsset {
    std::optional<std::filesystem::path> fileURL;
    // Lower-case hex SHA-256 of the content; set once uploaded or fetched.
    std::string signature;
    std::uint64_t size = 0;

    QSAsset() = default;
    explicit QSAsset(std::filesystem::path file) : fileURL(std::move(file)) {}

    // Two assets are the same when their content is; before upload, when their file is.
    friend bool operator==(const QSAsset& a, const QSAsset& b) {
        if (!a.signature.empty() || !b.signature.empty()) return a.signature == b.signature;
        return a.fileURL == b.fileURL;
    }
};
