// The identifier this device writes into the generations and positions of one collection
// database. It is kept beside the database (QNBookmarkDBAccess keeps the file), so every process
// that opens the database goes on with the same one.
//
// One manager per database: FoliosetCollection::deviceIdentifierManagerForSkyledgerWithCollectionType
// hands out the process's one manager for the database a configuration names.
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

private:
    std::filesystem::path databasePath_;
};
