// One item of the private browsing explanation on the start page: a protection of private
// browsing with its symbol, title and message, and whether it applies only in private
// browsing. `itemsForConfiguration` builds the ordered list for a device and its settings.
//
// Immutable; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Imaging/Image.h"
#include "Panemoor/StartPage/Privacy/KRTPrivateBrowsingExplanationConfiguration.h"

class KRTPrivateBrowsingExplanationItem {
public:
    // Three or four items: locking, tracking protection, extension control, then either search
    // suggestions (with the built-in Google engine) or the subscriber's location privacy.
    static std::vector<std::shared_ptr<const KRTPrivateBrowsingExplanationItem>> itemsForConfiguration(
        const KRTPrivateBrowsingExplanationConfiguration& configuration);

    // The item whose image is the system's symbol of that name.
    static std::shared_ptr<const KRTPrivateBrowsingExplanationItem> _initWithSymbolName(const std::string& symbolName, std::string title,
                                                                                        std::string message, bool limitedToPrivateBrowsing);
    static std::shared_ptr<const KRTPrivateBrowsingExplanationItem> _initWithImage(outside::imaging::ImagePtr image, std::string title,
                                                                                   std::string message, bool limitedToPrivateBrowsing);

    bool limitedToPrivateBrowsing() const { return limitedToPrivateBrowsing_; }
    const outside::imaging::ImagePtr& image() const { return image_; }
    const std::string& message() const { return message_; }
    const std::string& title() const { return title_; }

    // Equal images (the same image, or symbols of the same name), texts and limited flag.
    bool isEqual(const KRTPrivateBrowsingExplanationItem& other) const;
    std::size_t hash() const;

    KRTPrivateBrowsingExplanationItem(outside::imaging::ImagePtr image, std::string title, std::string message, bool limitedToPrivateBrowsing);

private:
    bool limitedToPrivateBrowsing_;
    outside::imaging::ImagePtr image_;
    std::string message_;
    std::string title_;
};
