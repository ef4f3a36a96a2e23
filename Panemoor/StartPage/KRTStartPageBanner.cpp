/*
 * Builds the banners of the start page as one class whose variant number, 0 to 6 from the
 * factories, tells which fields are in use. Each factory picks the variant, fills its own fields
 * and stores the handlers where that variant keeps them. Comparison and hash look at the same four
 * fields, while the description switches on the variant to print the relevant ones. A new variant
 * therefore needs a factory and a case in the description, and any new field that matters for
 * equality belongs in both isEqual and hash.
 */
#include "Panemoor/StartPage/KRTStartPageBanner.h"

#include <cstdio>

#include "Panemoor/StartPage/Privacy/KRTPrivateBrowsingExplanationState.h"

namespace {

std::size_t startPageOptionalHash(const std::optional<std::string>& text) { return text ? std::hash<std::string>{}(*text) : 0; }

std::string startPageDescribeImage(const outside::imaging::ImagePtr& image) {
    return image ? KRTStartPageDescribeObject("Image", image.get()) : "(null)";
}

}  // namespace

// The bracket is left open on purpose of the format: callers append their fields and close it
// themselves. snprintf can't overrun the buffer, however the platform prints a pointer.
std::string KRTStartPageDescribeObject(const char* className, const void* address) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%p", address);
    return std::string("<") + className + ": " + buffer;
}

// Absent text prints as "(null)", in the same form as a missing image.
std::string KRTStartPageDescribeOptional(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

// action_ is filled for variants 0, 1 and 2 only; the factories of the others pass null here and
// use separate handler fields.
KRTStartPageBanner::KRTStartPageBanner(std::int64_t contentVariant, Handler action)
    : action_(std::move(action)), contentVariant_(contentVariant) {}

std::shared_ptr<KRTStartPageBanner> KRTStartPageBanner::bannerWithImage(outside::imaging::ImagePtr image, std::optional<std::string> title,
                                                                        std::optional<std::string> message, bool interactive,
                                                                        Handler dismissHandler) {
    // The interactive flag survives only as the variant, 1 or 0. The dismiss handler becomes the
    // banner's general action.
    auto banner = std::make_shared<KRTStartPageBanner>(interactive ? 1 : 0, std::move(dismissHandler));
    banner->image_ = std::move(image);
    banner->title_ = std::move(title);
    banner->message_ = std::move(message);
    return banner;
}

std::shared_ptr<KRTStartPageBanner> KRTStartPageBanner::bannerWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                                                                        Handler dismissHandler) {
    // A plain text banner is thus variant 0 with a null image.
    return bannerWithImage(nullptr, std::move(title), std::move(message), false, std::move(dismissHandler));
}

std::shared_ptr<KRTStartPageBanner> KRTStartPageBanner::privacyReportBannerWithNumberOfTrackers(
    std::int64_t numberOfTrackers, bool privateBrowsingEnabled, std::shared_ptr<KRTPrivacyReportData> privacyReportData, Handler selectionHandler) {
    // The selection handler takes the action slot that holds the dismiss handler in variants 0 and
    // 1. Of the fields set here, only the tracker count takes part in equality.
    auto banner = std::make_shared<KRTStartPageBanner>(2, std::move(selectionHandler));
    banner->numberOfTrackers_ = numberOfTrackers;
    banner->privateBrowsingEnabled_ = privateBrowsingEnabled;
    banner->privacyReportData_ = std::move(privacyReportData);
    return banner;
}

std::shared_ptr<KRTStartPageBanner> KRTStartPageBanner::hushroutePromptBannerWithImage(outside::imaging::ImagePtr image,
                                                                                       std::optional<std::string> title,
                                                                                       std::optional<std::string> message,
                                                                                       Handler dismissHandler) {
    // Unlike bannerWithImage, the dismiss handler goes into a field of its own and the general
    // action stays null, so code that runs only the action won't reach it.
    auto banner = std::make_shared<KRTStartPageBanner>(3, nullptr);
    banner->image_ = std::move(image);
    banner->title_ = std::move(title);
    banner->message_ = std::move(message);
    banner->dismissHandler_ = std::move(dismissHandler);
    return banner;
}

// Takes no handlers and no text; variant and state are all it sets.
std::shared_ptr<KRTStartPageBanner> KRTStartPageBanner::privateBrowsingPersistentModule() {
    auto banner = std::make_shared<KRTStartPageBanner>(4, nullptr);
    banner->privateBrowsingExplanationState_ = 1;
    return banner;
}

std::shared_ptr<KRTStartPageBanner> KRTStartPageBanner::privateBrowsingExplanationBannerWithState(
    std::int64_t state, std::vector<std::shared_ptr<const KRTPrivateBrowsingExplanationItem>> explanationItems, Handler dismissHandler) {
    // The dismiss handler has its own field here too, distinct from the one variant 3 uses.
    auto banner = std::make_shared<KRTStartPageBanner>(5, nullptr);
    banner->privateBrowsingExplanationItems_ = std::move(explanationItems);
    banner->privateBrowsingExplanationState_ = state;
    banner->privateBrowsingExplanationDismissHandler_ = std::move(dismissHandler);
    return banner;
}

// Differs from the shorter overload by its attributed message, which is kept apart from the plain
// one. message_ stays unset, so equality between two such banners doesn't see the message text.
std::shared_ptr<KRTStartPageBanner> KRTStartPageBanner::bannerWithTitle(std::optional<std::string> title,
                                                                        std::shared_ptr<const outside::AttributedString> attributedMessage,
                                                                        std::optional<std::string> primaryButtonTitle,
                                                                        std::optional<std::string> secondaryButtonTitle,
                                                                        Handler primaryButtonHandler, Handler secondaryButtonHandler) {
    auto banner = std::make_shared<KRTStartPageBanner>(6, nullptr);
    banner->title_ = std::move(title);
    banner->attributedMessage_ = std::move(attributedMessage);
    banner->setPrimaryButtonTitle(std::move(primaryButtonTitle));
    banner->setSecondaryButtonTitle(std::move(secondaryButtonTitle));
    banner->setPrimaryButtonHandler(std::move(primaryButtonHandler));
    banner->setSecondaryButtonHandler(std::move(secondaryButtonHandler));
    return banner;
}

// Image, handlers, explanation items and state, and button titles don't count: banners that differ
// only in those are equal.
bool KRTStartPageBanner::isEqual(const KRTStartPageBanner& other) const {
    return this == &other || (title_ == other.title_ && message_ == other.message_ && numberOfTrackers_ == other.numberOfTrackers_ &&
                              contentVariant_ == other.contentVariant_);
}

// Combines exactly the fields isEqual compares, so equal banners get equal hashes. XOR ignores
// order, so a title and message with the same text cancel out, which is allowed and costs only
// extra collisions.
std::size_t KRTStartPageBanner::hash() const {
    return startPageOptionalHash(title_) ^ startPageOptionalHash(message_) ^ static_cast<std::size_t>(numberOfTrackers_) ^
           static_cast<std::size_t>(contentVariant_);
}

std::string KRTStartPageBanner::description() const {
    // Contains the object's address, so two equal banners still print differently.
    std::string out = KRTStartPageDescribeObject("KRTStartPageBanner", this) + "; ";
    switch (contentVariant_) {
    case 0:
    case 1:
    case 3:
        out += "image = " + startPageDescribeImage(image_) + "; title = " + KRTStartPageDescribeOptional(title_) +
               "; message = " + KRTStartPageDescribeOptional(message_) + "; appearanceName = " + KRTStartPageDescribeOptional(appearanceName_) + ">";
        break;
    case 2:
        out += "numberOfTrackers = " + std::to_string(numberOfTrackers_);
        break;
    case 4:
        out += ">";
        break;
    // The braces give the local string its own scope; without them the later case labels would
    // jump past its initialization, which doesn't compile.
    case 5: {
        std::string items = "(";
        for (std::size_t i = 0; i < privateBrowsingExplanationItems_.size(); ++i) {
            // Puts the separator before all but the first item, so two items print as (<...>,
            // <...>) and none as ().
            if (i) items += ", ";
            items += KRTStartPageDescribeObject("KRTPrivateBrowsingExplanationItem", privateBrowsingExplanationItems_[i].get()) + ">";
        }
        out += "explanationItems = " + items + "); state = " + KRTStringFromPrivateBrowsingExplanationState(privateBrowsingExplanationState_) + ">";
        break;
    }
    case 6:
        // The attributed message is printed as its plain string, without its attributes.
        out += "title = " + KRTStartPageDescribeOptional(title_) + ", message = " +
               (attributedMessage_ ? attributedMessage_->string() : std::string("(null)")) +
               ", primaryButton = " + KRTStartPageDescribeOptional(primaryButtonTitle_) +
               ", secondaryButton = " + KRTStartPageDescribeOptional(secondaryButtonTitle_);
        break;
    // The constructor accepts any number, so an unknown variant prints just the class name and
    // address.
    default:
        break;
    }
    return out;
}
