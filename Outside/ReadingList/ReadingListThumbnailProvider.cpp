/*
 * Answers two separate kinds of picture request: thumbnails are read and decoded on the file
 * queue, and fallback icons are passed on to the icon source. A thumbnail's folder is worked out
 * on the caller's thread, and the queued block holds only that folder and the completion, so it
 * needs neither the item nor the provider. Tokens belong to the icon source and go back to it for
 * cancelling.
 */
#include "Outside/ReadingList/ReadingListThumbnailProvider.h"

#include "Outside/Base/FileSystem.h"

namespace {
// A saved thumbnail is small; a file beyond this is not a thumbnail.
constexpr std::size_t kLargestThumbnailFile = 8u << 20;
}  // namespace

std::shared_ptr<ReadingListThumbnailProvider> ReadingListThumbnailProvider::initWithSiteMetadataManager(
    std::shared_ptr<ReadingListSiteIconSource> siteMetadataManager, std::optional<std::filesystem::path> webArchivesDirectoryURL,
    outside::dispatch::QueuePtr fileIOQueue) {
    return std::make_shared<ReadingListThumbnailProvider>(std::move(siteMetadataManager), std::move(webArchivesDirectoryURL),
                                                          std::move(fileIOQueue));
}

ReadingListThumbnailProvider::ReadingListThumbnailProvider(std::shared_ptr<ReadingListSiteIconSource> siteMetadataManager,
                                                           std::optional<std::filesystem::path> webArchivesDirectoryURL,
                                                           outside::dispatch::QueuePtr fileIOQueue)
    : iconSource_(std::move(siteMetadataManager)), archives_(std::move(webArchivesDirectoryURL)), fileIOQueue_(std::move(fileIOQueue)) {}

void ReadingListThumbnailProvider::thumbnailImageForItem(const ReadingListItemPtr& item,
                                                         std::function<void(outside::imaging::ImagePtr)> completion) {
    // Joined to the archives path, ".." would name its parent and an identifier starting with "/"
    // would replace the path entirely.
    std::optional<std::filesystem::path> folder;
    // An identifier names a folder only when it is one plain path component.
    if (archives_ && item && item->UUID && !item->UUID->empty() && item->UUID->find('/') == std::string::npos && *item->UUID != "." &&
        *item->UUID != "..")
        folder = *archives_ / *item->UUID;
    // A request with no folder is queued too, so its null answer also arrives on the file queue.
    fileIOQueue_->async([folder, completion = std::move(completion)] {
        outside::imaging::ImagePtr image;
        if (folder)
            for (const char* name : {"thumbnail.png", "thumbnail.jpg"}) {
                // A PNG that cannot be read or decoded leaves image null and the JPEG is tried;
                // the first that decodes ends the loop.
                auto bytes = outside::readFile(*folder / name, kLargestThumbnailFile);
                if (bytes && (image = outside::imaging::Image::withData(*bytes))) break;
            }
        completion(std::move(image));
    });
}

ReadingListThumbnailProvider::Token ReadingListThumbnailProvider::getFallbackIconForItem(
    const ReadingListItemPtr& item, std::function<void(outside::imaging::ImagePtr, bool isGenerated)> completionHandler) {
    // Here the completion runs on the caller's thread before the return, and the null token means
    // there is nothing to cancel.
    if (!iconSource_ || !item) {
        completionHandler(nullptr, false);
        return nullptr;
    }
    return iconSource_->fetchIcon(item->address, std::move(completionHandler));
}

void ReadingListThumbnailProvider::cancelFallbackIconRequestForToken(const Token& token) {
    if (iconSource_ && token) iconSource_->cancel(token);
}
