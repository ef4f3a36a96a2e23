// A configuration list that ships with a library and may be replaced by a newer version: the
// controller keeps where the built-in list is, where downloaded versions go, the resource's name
// and version, the defaults key of the date of the last update and the interval between
// updates, and hands out the current snapshot, made from the list's bytes by a transformer.
//
// No remote configuration service exists on this system, so nothing is downloaded on schedule:
// a version placed in the downloads folder as "<resource name>-<resource version>.plist" (by an
// installer or an administrator) is the downloaded version, and it replaces the built-in list
// when the transformer makes a snapshot of it; one that it refuses is ignored. The snapshot is
// made once, on first use.
//
// Main queue only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/Value.h"

// Makes a snapshot of type `Snapshot` from a list's bytes; none for bytes that are not a list.
template <class Snapshot>
class KRTConfigurationDataTransformer {
public:
    virtual ~KRTConfigurationDataTransformer() = default;
    virtual std::shared_ptr<Snapshot> objectFromData(const outside::Data& data) const = 0;
};

template <class Snapshot>
class KRTRemotelyUpdatableDataController {
public:
    // A list is small; anything larger is not one.
    static constexpr std::size_t kLargestConfigurationBytes = 1 << 20;

    // `dataFormat` 0 is a property list.
    KRTRemotelyUpdatableDataController(std::int64_t dataFormat, std::optional<std::filesystem::path> builtInConfigurationURL,
                                       std::filesystem::path downloadsDirectoryURL, std::string resourceName, std::string resourceVersion,
                                       std::string updateDateDefaultsKey, double updateInterval,
                                       std::shared_ptr<const KRTConfigurationDataTransformer<Snapshot>> transformer)
        : dataFormat_(dataFormat),
          builtInConfigurationURL_(std::move(builtInConfigurationURL)),
          downloadsDirectoryURL_(std::move(downloadsDirectoryURL)),
          resourceName_(std::move(resourceName)),
          resourceVersion_(std::move(resourceVersion)),
          updateDateDefaultsKey_(std::move(updateDateDefaultsKey)),
          updateInterval_(updateInterval),
          transformer_(std::move(transformer)) {}

    // Whether the owner asked for the list to be kept up to date (nothing fetches one here).
    void setShouldAttemptToUpdateConfiguration(bool attempt) { attemptsConfigurationUpdates_ = attempt; }
    bool attemptsConfigurationUpdates() const { return attemptsConfigurationUpdates_; }

    // The current snapshot, made first when needed; none when no list could be read. The handler
    // runs before this returns.
    void loadSnapshotIfNeededWithCompletionHandler(const std::function<void(std::shared_ptr<Snapshot>)>& completionHandler) {
        completionHandler(snapshot());
    }
    std::shared_ptr<Snapshot> snapshot() {
        if (loaded_) return snapshot_;
        loaded_ = true;
        snapshot_ = snapshotAt(downloadedConfigurationURL());
        if (!snapshot_ && builtInConfigurationURL_) snapshot_ = snapshotAt(*builtInConfigurationURL_);
        return snapshot_;
    }

    // Nothing is left to save: no update runs here.
    void prepareForTermination() {}

    std::filesystem::path downloadedConfigurationURL() const { return downloadsDirectoryURL_ / (resourceName_ + "-" + resourceVersion_ + ".plist"); }
    std::int64_t dataFormat() const { return dataFormat_; }
    const std::optional<std::filesystem::path>& builtInConfigurationURL() const { return builtInConfigurationURL_; }
    const std::string& resourceName() const { return resourceName_; }
    const std::string& resourceVersion() const { return resourceVersion_; }
    const std::string& updateDateDefaultsKey() const { return updateDateDefaultsKey_; }
    double updateInterval() const { return updateInterval_; }

private:
    std::shared_ptr<Snapshot> snapshotAt(const std::filesystem::path& file) const {
        auto bytes = outside::readFile(file, kLargestConfigurationBytes);
        return bytes && transformer_ ? transformer_->objectFromData(*bytes) : nullptr;
    }

    std::int64_t dataFormat_;
    std::optional<std::filesystem::path> builtInConfigurationURL_;
    std::filesystem::path downloadsDirectoryURL_;
    std::string resourceName_, resourceVersion_, updateDateDefaultsKey_;
    double updateInterval_;
    std::shared_ptr<const KRTConfigurationDataTransformer<Snapshot>> transformer_;
    bool attemptsConfigurationUpdates_ = false;
    bool loaded_ = false;
    std::shared_ptr<Snapshot> snapshot_;
};
