// The identifier a device writes into the generations and positions of the collections of one
// collection type. It is kept beside that type's own database of the device (the bookmarks, or
// the browser's tab collection; QNBookmarkDBAccess keeps the file), so every process of the
// device goes on with the same one, and the bookmark engine, which keeps its identifier beside
// the bookmarks database, writes with the same one as the bookmark collection.
//
// One manager per collection type of a device:
// FoliosetCollection::deviceIdentifierManagerForSkyledgerWithCollectionType hands them out.
#pragma once

#include <filesystem>
#include <string>

class QNDeviceIdentifierManager {
public:
    explicit QNDeviceIdentifierManager(std::filesystem::path databasePath) : databasePath_(std::move(databasePath)) {}

    const std::filesystem::path& databasePath() const { return databasePath_; }
    // The kept identifier; empty when none is kept (it is made by asking for the manager with
    // generateIfNeeded) or it cannot be kept.
    std::string deviceIdentifier() const;
    // Makes and keeps an identifier when none is kept yet.
    void generateDeviceIdentifierIfNeeded() const;
    // Forgets the kept identifier: the next one asked for with generateIfNeeded is a new one, and
    // the device writes as a new device.
    void resetDeviceIdentifier() const;

private:
    std::filesystem::path databasePath_;
};
