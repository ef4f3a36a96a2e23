// What the reading list widget's views draw: the first unread items of the reading list, each
// with its picture, and whether the list holds anything at all; the item capacity of each
// widget family; and the protocol through which the timeline provider asks for that data.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WidgetHost/Widget.h"

struct BookmarkItem {
    std::string title;
    std::string siteName;
    outside::URL url;
    outside::imaging::ImagePtr thumbnail;
    outside::UUID id;

    friend bool operator==(const BookmarkItem&, const BookmarkItem&) = default;
};

struct ReadingListWidgetData {
    bool readingListIsEmpty = true;
    std::vector<BookmarkItem> unreadItems;

    // `itemCount` sample items, alike but for their identifiers.
    static ReadingListWidgetData placeholder(std::size_t itemCount);
    friend bool operator==(const ReadingListWidgetData&, const ReadingListWidgetData&) = default;
};

// Small 1, medium 2, large 5, any other family 1.
std::size_t maximumItemCount(outside::widgets::WidgetFamily family);

class ReadingListWidgetDataSource {
public:
    virtual ~ReadingListWidgetDataSource() = default;
    // Starts a load and returns; the completion runs once, on a thread of the reading list
    // library's choosing, with data that is never an error (possibly empty).
    virtual void loadData(std::size_t maximumItemCount, std::function<void(ReadingListWidgetData)> completionHandler) const = 0;
};
