// Pictures for reading list items: the thumbnail saved with the item's web archive, and the
// site's fallback icon, which comes from a site icon source (the browser's site metadata, whose
// icons may be generated monograms).
//
// Callbacks run on the file queue (thumbnails) and on the icon source's threads (fallback
// icons); a caller that needs its answers one at a time serialises them itself.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Outside/Dispatch/Queue.h"
#include "Outside/ReadingList/ReadingListItem.h"

// What the thumbnail provider asks of the site metadata it is given.
class ReadingListSiteIconSource {
public:
    virtual ~ReadingListSiteIconSource() = default;
    using Token = std::shared_ptr<void>;
    // The site icon for an address; the completion gets an image or none, and whether the icon
    // was generated. None when no request was started (the completion has then already run).
    virtual Token fetchIcon(const std::string& address, std::function<void(outside::imaging::ImagePtr, bool isGenerated)> completion) = 0;
    virtual void cancel(const Token& token) = 0;
};

class ReadingListThumbnailProvider {
public:
    using Token = ReadingListSiteIconSource::Token;

    static std::shared_ptr<ReadingListThumbnailProvider> initWithSiteMetadataManager(
        std::shared_ptr<ReadingListSiteIconSource> siteMetadataManager, std::optional<std::filesystem::path> webArchivesDirectoryURL,
        outside::dispatch::QueuePtr fileIOQueue);
    ReadingListThumbnailProvider(std::shared_ptr<ReadingListSiteIconSource> siteMetadataManager,
                                 std::optional<std::filesystem::path> webArchivesDirectoryURL, outside::dispatch::QueuePtr fileIOQueue);
    virtual ~ReadingListThumbnailProvider() = default;

    // `<archives>/<UUID>/thumbnail.png` (or `.jpg`), read on the file queue; none when the item
    // has no identifier, there is no archives directory, or no such picture decodes.
    virtual void thumbnailImageForItem(const ReadingListItemPtr& item, std::function<void(outside::imaging::ImagePtr)> completion);
    virtual Token getFallbackIconForItem(const ReadingListItemPtr& item,
                                         std::function<void(outside::imaging::ImagePtr, bool isGenerated)> completionHandler);
    virtual void cancelFallbackIconRequestForToken(const Token& token);

private:
    std::shared_ptr<ReadingListSiteIconSource> iconSource_;
    std::optional<std::filesystem::path> archives_;
    outside::dispatch::QueuePtr fileIOQueue_;
};
