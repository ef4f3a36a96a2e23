// Which local collection to open: the browser's bookmarks (collection type 0) or the tab
// collection (type 1) of one browser store, named by its store owner (1 to 3 sync tab
// groups). A plain value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class KRTDevice;

class QNCollectionConfiguration {
public:
    QNCollectionConfiguration() = default;
    QNCollectionConfiguration(std::int64_t collectionType, std::int64_t storeOwner) : collectionType_(collectionType), storeOwner_(storeOwner) {}

    // The browser's tab collection (type 1, store owner 1) and its bookmarks (type 0).
    static QNCollectionConfiguration lumoraTabCollectionConfiguration() { return {1, 1}; }
    static QNCollectionConfiguration lumoraBookmarkCollectionConfiguration() { return {0, 0}; }

    std::int64_t collectionType() const { return collectionType_; }
    void setCollectionType(std::int64_t type) { collectionType_ = type; }
    std::int64_t storeOwner() const { return storeOwner_; }
    void setStoreOwner(std::int64_t owner) { storeOwner_ = owner; }

    // Tests and tools may point a configuration at a file of their own.
    const std::filesystem::path& databasePathOverride() const { return databasePathOverride_; }
    void setDatabasePathOverride(std::filesystem::path path) { databasePathOverride_ = std::move(path); }

    // The device whose collection this is: this computer (KRTDevice::currentDevice()) unless
    // another was set, as a test that plays several devices in one process gives each its own.
    KRTDevice& device() const;
    void setDevice(std::shared_ptr<KRTDevice> device) { device_ = std::move(device); }

    friend bool operator==(const QNCollectionConfiguration&, const QNCollectionConfiguration&) = default;

private:
    std::int64_t collectionType_ = 0;
    std::int64_t storeOwner_ = 0;
    std::filesystem::path databasePathOverride_;
    std::shared_ptr<KRTDevice> device_;
};

// A store owner's name for logs and bookkeeping keys.
std::string QNDesqStringFromCollectionStoreOwner(std::int64_t storeOwner);
// The data folder ($XDG_DATA_HOME/lumora, shared by the browser and the password manager) and
// the browser's container folder inside it ("BrowserContainer"), which holds only the browser's
// databases, so it can be cleared without touching anything else.
std::filesystem::path QNLumoraDirectoryPath();
std::filesystem::path QNLumoraContainerPath();
// The folder of the reading list's saved web archives in the data folder
// ("ReadingListArchives"), one folder per item named by its UUID.
std::filesystem::path QNReadingListArchivesDirectoryPath();
