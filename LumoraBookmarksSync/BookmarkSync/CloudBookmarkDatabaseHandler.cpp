/*
 * Answers the updater's questions with fixed neutral values or by passing them on to the bookmark
 * store and the database accessor, and carries out asset saves. A save goes from the member
 * function to the static one, which checks its arguments on the caller's thread and then queues
 * the file work. The completion gets no error on success and an error otherwise, so a caller must
 * be ready for it both during the call and later on the queue.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseHandler.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "LumoraBookmarksSync/Support/FileReplacement.h"
#include "Outside/Nimbra/QSError.h"

namespace {

// The object's address keeps the labels of two live handlers of the same class apart.
std::string queueLabel(const std::string& className, const void* object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return "com.zantic.Lumora.CloudBookmarks.CloudBookmarkDatabaseHandler." + className + "." + address + ".imageSavingQueue";
}

// A zero code becomes no error, which completions read as success. Any other keeps its number: a
// missing file, ENOENT, arrives as code 2 in the POSIX domain.
std::optional<outside::Error> fileError(std::error_code ec) {
    if (!ec) return std::nullopt;
    return outside::Error("NSPOSIXErrorDomain", ec.value());
}

}  // namespace

CloudBookmarkDatabaseHandler::CloudBookmarkDatabaseHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                                           const KRTBookmarkDBAccess& databaseAccessor,
                                                           std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore)
    : CloudBookmarkDatabaseHandler(std::move(bookmarkStore), std::move(database), databaseAccessor, std::move(accountPropertiesStore),
                                   "CloudBookmarkDatabaseHandler") {}

// The class name comes in as an argument because, while this base constructor runs, the object's
// dynamic type is still the base, so it could not find out the subclass itself. The queue is
// serial, so of two saves to one destination the one queued later has the last word.
CloudBookmarkDatabaseHandler::CloudBookmarkDatabaseHandler(std::shared_ptr<CloudBookmarkStore> bookmarkStore, QNBookmarkDatabaseRef database,
                                                           const KRTBookmarkDBAccess& databaseAccessor,
                                                           std::shared_ptr<CloudBookmarkAccountPropertiesStore> accountPropertiesStore,
                                                           const std::string& className)
    : bookmarkStore_(std::move(bookmarkStore)),
      database_(std::move(database)),
      databaseAccessor_(databaseAccessor),
      accountPropertiesStore_(std::move(accountPropertiesStore)),
      internalQueue_(outside::dispatch::Queue::makeSerial(queueLabel(className, this), outside::dispatch::QoS::Background)) {}

std::optional<outside::Data> CloudBookmarkDatabaseHandler::generateIdentityHashWithComponents(const std::vector<std::string>&) { return std::nullopt; }

std::optional<KRTCRDTPosition> CloudBookmarkDatabaseHandler::positionForCloudBookmarkWithRecordName(const std::string&) { return std::nullopt; }

bool CloudBookmarkDatabaseHandler::shouldApplyReference(const QSReference&, const KRTCRDTGeneration&, const std::string&, const std::string&) {
    return false;
}

// Asked anew on each call, so a change of the override in the defaults takes effect without a new
// handler.
std::string CloudBookmarkDatabaseHandler::deviceIdentifier() { return CloudBookmarkDeviceIdentifier(databaseAccessor_); }

QSRecordZoneID CloudBookmarkDatabaseHandler::bookmarksRecordZoneID() { return bookmarkStore_->bookmarksRecordZoneID(); }

const std::vector<CloudBookmarkItemConfiguration::Ref>& CloudBookmarkDatabaseHandler::itemConfigurations() {
    return bookmarkStore_->cloudBookmarkItemConfigurations();
}

void CloudBookmarkDatabaseHandler::saveAssetAtURL(const outside::Value& source, const std::optional<std::string>& destination,
                                                  std::function<void(std::optional<outside::Error>)> completion) {
    saveAssetOnQueue(internalQueue_, "Asset temporary or destination URL was not available.", source, destination, std::move(completion));
}

void CloudBookmarkDatabaseHandler::saveAssetOnQueue(const outside::dispatch::QueuePtr& internalQueue, const char* unavailable,
                                                    const outside::Value& source, const std::optional<std::string>& destination,
                                                    std::function<void(std::optional<outside::Error>)> completion) {
    // A null source is a valid request, to remove the destination, so only a non-null source that
    // is no string is turned away.
    if (!destination || (!source.isNull() && !source.asString())) {
        return completion(QSMakeError(QSErrorCode::AssetNotAvailable, unavailable));
    }
    // The path is copied out here because the source is only borrowed from the caller and may be
    // gone when the queued work runs.
    std::optional<std::string> from = source.isNull() ? std::nullopt : std::optional(*source.asString());
    // The work holds the queue, so a handler gone meanwhile still answers.
    internalQueue->async([queue = internalQueue, from = std::move(from), to = *destination, completion = std::move(completion)] {
        std::error_code ec;
        // Removing a missing file returns false but leaves the code clear, so both are tested; a
        // real failure keeps its own code.
        if (!from) {
            // Removing what is not there is an error too: the caller expected a file at the destination.
            if (!std::filesystem::remove(to, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return completion(fileError(ec));
        }
        // The destination goes first and the source second; swapping them would overwrite the
        // source file.
        completion(fileError(lumora_replaceItemAtURL(to, *from)));
    });
}
