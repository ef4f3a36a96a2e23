/*
 * Builds the rows of the list that turns sections on and off. The short factory looks up title and
 * icon by identifier and hands them to the full factory, which the copy with a new enabled state
 * also goes through.
 */
#include "Panemoor/StartPage/KRTStartPageCustomizationItem.h"

#include "Panemoor/StartPage/KRTStartPageSection.h"

std::shared_ptr<KRTStartPageCustomizationItem> KRTStartPageCustomizationItem::itemWithIdentifier(std::optional<KRTIdentifierObject> identifier,
                                                                                                 std::string title,
                                                                                                 outside::imaging::ImagePtr icon, bool enabled) {
    return std::make_shared<KRTStartPageCustomizationItem>(std::move(identifier), std::move(title), std::move(icon), enabled);
}

std::shared_ptr<KRTStartPageCustomizationItem> KRTStartPageCustomizationItem::itemWithIdentifier(const std::optional<KRTIdentifierObject>& identifier,
                                                                                                 bool enabled) {
    auto title = KRTStartPageSectionIdentifierTitle(identifier);
    // The lookup gives an empty title for an identifier it does not list, and for resume browsing
    // while that feature is off; such a section gets no row, so callers must expect null.
    if (title.empty()) return nullptr;
    return itemWithIdentifier(identifier, std::move(title), KRTStartPageSectionIdentifierIcon(identifier), enabled);
}

// Carries title and icon over as they are, without a new lookup.
std::shared_ptr<KRTStartPageCustomizationItem> KRTStartPageCustomizationItem::itemWithEnabled(bool enabled) const {
    return itemWithIdentifier(identifier_, title_, icon_, enabled);
}

std::string KRTStartPageCustomizationItem::description() const {
    return KRTStartPageDescribeObject("KRTStartPageCustomizationItem", this) + "; identifier = " + (identifier_ ? identifier_->description() : std::string("(null)")) +
           "; title = " + title_ + "; enabled = " + (enabled_ ? "YES" : "NO") + ">";
}
