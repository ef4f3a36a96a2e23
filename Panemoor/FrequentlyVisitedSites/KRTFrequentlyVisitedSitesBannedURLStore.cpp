/*
 * Loads the removed URLs into a set, answers lookups from memory and rewrites the whole file for
 * each new URL. The file is written before the set changes, so memory never holds a URL that
 * failed to reach the disk.
 */
#include "Panemoor/FrequentlyVisitedSites/KRTFrequentlyVisitedSitesBannedURLStore.h"

#include <cerrno>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"

namespace {
// 4 x 1048576 = 4194304 bytes.
constexpr std::size_t kMaximumFileSize = 4u << 20;
}

outside::Result<std::shared_ptr<KRTFrequentlyVisitedSitesBannedURLStore>> KRTFrequentlyVisitedSitesBannedURLStore::openAtPath(
    std::filesystem::path path) {
    std::set<std::string> urlStrings;
    auto bytes = outside::readFile(path, kMaximumFileSize);
    if (bytes) {
        auto value = outside::plist::decode(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
        if (!value) return value.error();
        if (!value->asArray()) return outside::Error::withDescription("com.zantic.Lumora.FrequentlyVisitedSites", 1,
                                                                      "The removed sites file holds no list");
        // Entries that are not strings are passed over, and the set drops duplicates.
        for (const auto& entry : *value->asArray())
            if (entry.asString()) urlStrings.insert(*entry.asString());
    } else if (!bytes.error().is(outside::kPOSIXErrorDomain, ENOENT)) {
        // A missing file just means an empty set. Any other read error stops the opening, because
        // a later add would replace the unread list with a shorter one.
        return bytes.error();
    }
    return std::make_shared<KRTFrequentlyVisitedSitesBannedURLStore>(std::move(path), std::move(urlStrings));
}

bool KRTFrequentlyVisitedSitesBannedURLStore::containsURLString(const std::string& urlString) const {
    std::lock_guard lock(mutex_);
    return urlStrings_.count(urlString) > 0;
}

outside::Status KRTFrequentlyVisitedSitesBannedURLStore::addURLString(const std::string& urlString) {
    // Held during the write too: two adds at once could otherwise each write a list without the
    // other's URL.
    std::lock_guard lock(mutex_);
    // A URL already present succeeds without touching the file.
    if (urlStrings_.count(urlString)) return {};
    outside::Value::Array entries;
    for (const auto& existing : urlStrings_) entries.emplace_back(existing);
    entries.emplace_back(urlString);
    auto encoded = outside::plist::encode(outside::Value(std::move(entries)), outside::plist::Format::XML);
    if (!encoded) return encoded.error();
    if (auto made = outside::createDirectories(path_.parent_path()); !made) return made.error();
    if (auto written = outside::writeFileAtomically(path_, std::span<const std::uint8_t>(encoded->data(), encoded->size()));
        !written)
        return written.error();
    urlStrings_.insert(urlString);
    return {};
}
