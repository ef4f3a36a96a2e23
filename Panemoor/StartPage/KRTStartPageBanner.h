// A banner of the start page, in one of seven content variants: a plain message (0, or 1 when
// interactive), the privacy report summary (2), the privacy proxy prompt (3), the private
// browsing module (4) and explanation (5), and a message with two buttons (6). The browser
// describes its start page with these; the library only makes and compares them.
//
// Immutable but for the settable fields; made and used on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/AttributedString.h"
#include "Outside/Imaging/Image.h"

// Forward declarations are enough because the banner holds these types through shared_ptr; code
// that looks inside a report or an explanation item must include its definition.
class KRTPrivacyReportData;
class KRTPrivateBrowsingExplanationItem;

// The constructor takes the variant and the action alone, and the other fields start from the
// defaults below, so a reader should look at contentVariant before trusting the rest to be filled
// in. The inline setters take no lock and notify nobody: a change made while the banner is on
// screen shows when the banner is next read.
class KRTStartPageBanner {
public:
    using Handler = std::function<void()>;

    static std::shared_ptr<KRTStartPageBanner> bannerWithImage(outside::imaging::ImagePtr image, std::optional<std::string> title,
                                                               std::optional<std::string> message, bool interactive, Handler dismissHandler);
    // Shares its name with the six-argument factory below; the number of arguments picks between
    // them.
    static std::shared_ptr<KRTStartPageBanner> bannerWithTitle(std::optional<std::string> title, std::optional<std::string> message,
                                                               Handler dismissHandler);
    static std::shared_ptr<KRTStartPageBanner> privacyReportBannerWithNumberOfTrackers(std::int64_t numberOfTrackers, bool privateBrowsingEnabled,
                                                                                       std::shared_ptr<KRTPrivacyReportData> privacyReportData,
                                                                                       Handler selectionHandler);
    static std::shared_ptr<KRTStartPageBanner> hushroutePromptBannerWithImage(outside::imaging::ImagePtr image, std::optional<std::string> title,
                                                                              std::optional<std::string> message, Handler dismissHandler);
    static std::shared_ptr<KRTStartPageBanner> privateBrowsingPersistentModule();
    static std::shared_ptr<KRTStartPageBanner> privateBrowsingExplanationBannerWithState(
        std::int64_t state, std::vector<std::shared_ptr<const KRTPrivateBrowsingExplanationItem>> explanationItems, Handler dismissHandler);
    static std::shared_ptr<KRTStartPageBanner> bannerWithTitle(std::optional<std::string> title,
                                                                         std::shared_ptr<const outside::AttributedString> attributedMessage,
                                                                         std::optional<std::string> primaryButtonTitle,
                                                                         std::optional<std::string> secondaryButtonTitle,
                                                                         Handler primaryButtonHandler, Handler secondaryButtonHandler);

    // The designated initializer: the action, the variant, and no explanation items.
    KRTStartPageBanner(std::int64_t contentVariant, Handler action);

    bool privateBrowsingEnabled() const { return privateBrowsingEnabled_; }
    // The getters that return references hand out the banner's own fields: keep the banner alive
    // while using one, and copy the value if a setter may run meanwhile.
    const std::optional<std::string>& appearanceName() const { return appearanceName_; }
    // Takes the name by value and moves it in, as the other setters do; nullopt clears it.
    void setAppearanceName(std::optional<std::string> name) { appearanceName_ = std::move(name); }
    const Handler& action() const { return action_; }
    std::int64_t contentVariant() const { return contentVariant_; }
    const outside::imaging::ImagePtr& image() const { return image_; }
    const std::optional<std::string>& title() const { return title_; }
    // The plain and the attributed message are separate fields, and neither getter falls back to
    // the other.
    const std::optional<std::string>& message() const { return message_; }
    const std::shared_ptr<const outside::AttributedString>& attributedMessage() const { return attributedMessage_; }
    // Starts at 0, so a zero alone does not tell a report that found no trackers from a banner
    // with no report; contentVariant does.
    std::int64_t numberOfTrackers() const { return numberOfTrackers_; }
    // The report is shared and not const: a change made through this pointer is seen by whoever
    // else holds the same report. The explanation items, in contrast, are pointers to const.
    const std::shared_ptr<KRTPrivacyReportData>& privacyReportData() const { return privacyReportData_; }
    const std::optional<std::string>& primaryButtonTitle() const { return primaryButtonTitle_; }
    void setPrimaryButtonTitle(std::optional<std::string> title) { primaryButtonTitle_ = std::move(title); }
    const std::optional<std::string>& secondaryButtonTitle() const { return secondaryButtonTitle_; }
    void setSecondaryButtonTitle(std::optional<std::string> title) { secondaryButtonTitle_ = std::move(title); }
    const Handler& primaryButtonHandler() const { return primaryButtonHandler_; }
    // A button's title and handler are set independently, so replace both when the button changes
    // its meaning.
    void setPrimaryButtonHandler(Handler handler) { primaryButtonHandler_ = std::move(handler); }
    const Handler& secondaryButtonHandler() const { return secondaryButtonHandler_; }
    void setSecondaryButtonHandler(Handler handler) { secondaryButtonHandler_ = std::move(handler); }
    // Has no setter. The explanation's dismiss handler is a separate field, which this getter does
    // not consult.
    const Handler& dismissHandler() const { return dismissHandler_; }
    // Copying the vector copies pointers, so the copy refers to the same items.
    const std::vector<std::shared_ptr<const KRTPrivateBrowsingExplanationItem>>& privateBrowsingExplanationItems() const {
        return privateBrowsingExplanationItems_;
    }
    // 0 expanded, 1 minimized.
    std::int64_t privateBrowsingExplanationState() const { return privateBrowsingExplanationState_; }
    const Handler& privateBrowsingExplanationDismissHandler() const { return privateBrowsingExplanationDismissHandler_; }
    void setPrivateBrowsingExplanationDismissHandler(Handler handler) { privateBrowsingExplanationDismissHandler_ = std::move(handler); }

    // Title, message, tracker count and variant; image, handlers and appearance play no part.
    bool isEqual(const KRTStartPageBanner& other) const;
    // Compares contents. Two shared_ptrs compared with == compare addresses instead, so
    // dereference both sides, as in *a == *b.
    friend bool operator==(const KRTStartPageBanner& a, const KRTStartPageBanner& b) { return a.isEqual(b); }
    // Equal banners must give equal values, so this may draw only on what isEqual compares. The
    // public setters leave title, message, tracker count and variant alone, so calling one does
    // not misplace a banner that already sits in a hash table.
    std::size_t hash() const;
    std::string description() const;

private:
    bool privateBrowsingEnabled_ = false;
    std::optional<std::string> appearanceName_;
    Handler action_;
    std::int64_t contentVariant_ = 0;
    outside::imaging::ImagePtr image_;
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    std::shared_ptr<const outside::AttributedString> attributedMessage_;
    std::int64_t numberOfTrackers_ = 0;
    std::shared_ptr<KRTPrivacyReportData> privacyReportData_;
    std::optional<std::string> primaryButtonTitle_;
    std::optional<std::string> secondaryButtonTitle_;
    Handler primaryButtonHandler_;
    Handler secondaryButtonHandler_;
    Handler dismissHandler_;
    std::vector<std::shared_ptr<const KRTPrivateBrowsingExplanationItem>> privateBrowsingExplanationItems_;
    std::int64_t privateBrowsingExplanationState_ = 0;
    Handler privateBrowsingExplanationDismissHandler_;
};

// "<KRTStartPageBanner: 0x...>"-style texts share these.
std::string KRTStartPageDescribeObject(const char* className, const void* address);
// An absent text is accepted: the section code passes nullopt when a supplementary item is
// missing. Users of the object helper above append their own fields and the closing bracket.
std::string KRTStartPageDescribeOptional(const std::optional<std::string>& text);
