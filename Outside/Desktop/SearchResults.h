// The search results service's result objects: what a search answered with (a URL, a title,
// images and an inline card of sections), as the browser receives them. Results are shared
// objects, so that a holder can tell whether a result is still alive; fields are plain and
// set by whoever makes the result (the service, or tests).
//
// Thread-safe as values once made; an image loads its bytes on the service's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace outside::desktop::search {

struct RichText {
    std::string text;
};

// An image of the service: its size in points, its bytes (loaded on demand), the pixels it has a
// point and whether it is a template (a shape to fill with the colour around it).
class ResultImage {
public:
    ResultImage(double width, double height, std::optional<outside::Data> bytes, double scale = 1, bool isTemplate = false)
        : width_(width), height_(height), bytes_(std::move(bytes)), scale_(scale), isTemplate_(isTemplate) {}
    double width() const { return width_; }
    double height() const { return height_; }
    double scale() const { return scale_; }
    bool isTemplate() const { return isTemplate_; }
    // The bytes as they are held now; none when the image has none.
    const std::optional<outside::Data>& imageData() const { return bytes_; }
    // Calls `completion` on the service's queue with the bytes, or none when they cannot be had.
    void loadImageDataWithCompletionHandler(std::function<void(std::optional<outside::Data>)> completion) const;

private:
    double width_;
    double height_;
    std::optional<outside::Data> bytes_;
    double scale_;
    bool isTemplate_;
};
using ResultImagePtr = std::shared_ptr<const ResultImage>;

enum class CardSectionKind { detailedRow, row, compactRow, other };

struct CardSection {
    CardSectionKind kind = CardSectionKind::other;
    // Detailed rows.
    std::vector<RichText> descriptions;
    // Detailed and compact rows.
    std::optional<RichText> title;
    // Rows.
    std::optional<RichText> leadingText;
    // Sections that carry a picture.
    ResultImagePtr thumbnail;
};

struct Card {
    std::vector<CardSection> cardSections;
};

struct SearchResult {
    std::string identifier;
    std::optional<outside::URL> url;
    std::string sectionBundleIdentifier;
    RichText title;
    ResultImagePtr thumbnail;
    ResultImagePtr icon;
    ResultImagePtr completionImage;
    ResultImagePtr secondaryTitleImage;
    std::optional<Card> inlineCard;
    // The service's own number for the kind of result (web page, suggestion, ...).
    std::int64_t resultType = 0;
    // How strongly the service holds the result for the one to open (2: the top hit).
    std::int64_t topHit = 0;
    // The service's finer kind within its result type (1: a page of a site the service
    // suggests).
    std::int64_t subtype = 0;
    // The query the service predicts the person is typing, when the result is such a prediction.
    std::string predictedQuery;

    // The first section of the inline card of `kind`, if any.
    const CardSection* lumora_firstInlineCardSectionOfClass(CardSectionKind kind) const;
    // What names the result in caches: its bundle's identifier and its own, joined by a colon.
    std::string lumora_identifierForCaching() const { return sectionBundleIdentifier + ":" + identifier; }
};
using SearchResultPtr = std::shared_ptr<const SearchResult>;

}  // namespace outside::desktop::search
