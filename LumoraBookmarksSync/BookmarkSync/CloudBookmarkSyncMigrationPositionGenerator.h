// Positions for a migration: walks the local hierarchy once from a root, breadth first, keeps
// every folder's children (and its child folders) in the folder's order, and gives each item
// that has no stored position one after the greatest position of its folder, the items in
// folder order one after another. Items that have one keep it. The enumerator hands out every
// record name under the root breadth first over folders, children in folder order, the root
// itself never; the migration saves its new records in that order.
//
// Record names are the items' server identifiers; the root folder is named by the top
// bookmark list's record name. Main queue only, with the database open and locked.
//
// A generator is made with std::make_shared: each enumerator keeps the generator it reads
// alive, so an enumerator may outlive the code that made the generator.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"

class CloudBookmarkSyncMigrationPositionGenerator : public std::enable_shared_from_this<CloudBookmarkSyncMigrationPositionGenerator> {
public:
    class Enumerator {
    public:
        // Keeps the generator, and starts from its root, when its root is not empty; otherwise
        // keeps nothing and yields nothing.
        explicit Enumerator(std::shared_ptr<const CloudBookmarkSyncMigrationPositionGenerator> parentGenerator);
        // The next record name, or none when done (also once the generator's root changed).
        std::optional<std::string> nextObject();
        const std::shared_ptr<const CloudBookmarkSyncMigrationPositionGenerator>& parentGenerator() const { return parentGenerator_; }

    private:
        std::shared_ptr<const CloudBookmarkSyncMigrationPositionGenerator> parentGenerator_;
        std::string rootRecordName_;
        std::deque<std::string> folderRecordQueue_;
        std::deque<std::string> currentChildRecordNames_;
    };

    // The positions made carry this device's identifier as the accessor gives it.
    CloudBookmarkSyncMigrationPositionGenerator(QNBookmarkDatabaseRef database, KRTBookmarkDBAccess accessor);

    // A different name drops what the last walk found and, when not empty, walks again; the
    // same name keeps it.
    void setRootRecordName(const std::string& rootRecordName);
    const std::string& rootRecordName() const { return rootRecordName_; }
    const QNBookmarkDatabaseRef& databaseRef() const { return database_; }

    const std::vector<std::string>* childRecordNamesForRecordName(const std::string& recordName) const;
    const std::vector<std::string>* childFolderRecordNamesForRecordName(const std::string& recordName) const;
    // The position made for an item that had none; none for any other.
    std::optional<KRTCRDTPosition> positionForRecordName(const std::string& recordName) const;
    Enumerator recordNameEnumerator() const { return Enumerator(shared_from_this()); }

private:
    void generateRecordPositions();
    std::vector<std::string> childRecordNamesInFolder(const std::string& folder) const;

    QNBookmarkDatabaseRef database_;
    KRTBookmarkDBAccess accessor_;
    std::string deviceIdentifier_;
    std::string rootRecordName_;
    std::map<std::string, std::vector<std::string>> recordNamesToChildRecordNames_;
    std::map<std::string, std::vector<std::string>> recordNamesToChildFolderRecordNames_;
    std::map<std::string, KRTCRDTPosition> recordNamesToPositions_;
};
