// One row of the list in which the person turns start page sections on and off. Immutable: a
// changed enabled state makes a new item.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Imaging/Image.h"
#include "Panemoor/StartPage/KRTIdentifierObject.h"

class KRTStartPageCustomizationItem {
public:
    KRTStartPageCustomizationItem(std::optional<KRTIdentifierObject> identifier, std::string title, outside::imaging::ImagePtr icon, bool enabled)
        : enabled_(enabled), identifier_(std::move(identifier)), title_(std::move(title)), icon_(std::move(icon)) {}

    static std::shared_ptr<KRTStartPageCustomizationItem> itemWithIdentifier(std::optional<KRTIdentifierObject> identifier, std::string title,
                                                                             outside::imaging::ImagePtr icon, bool enabled);
    // The section's own title and icon; none for an identifier without a title.
    static std::shared_ptr<KRTStartPageCustomizationItem> itemWithIdentifier(const std::optional<KRTIdentifierObject>& identifier, bool enabled);
    std::shared_ptr<KRTStartPageCustomizationItem> itemWithEnabled(bool enabled) const;

    bool enabled() const { return enabled_; }
    const std::optional<KRTIdentifierObject>& identifier() const { return identifier_; }
    const std::string& title() const { return title_; }
    const outside::imaging::ImagePtr& icon() const { return icon_; }
    std::string description() const;

private:
    bool enabled_;
    std::optional<KRTIdentifierObject> identifier_;
    std::string title_;
    outside::imaging::ImagePtr icon_;
};
