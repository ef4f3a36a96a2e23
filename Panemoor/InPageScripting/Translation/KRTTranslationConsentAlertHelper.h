// The consent alerts asked before the first translation (type 0) and before a translation
// issue is reported (type 1), and the "Learn More…" sheet that says what is sent where.
// Main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/AttributedString.h"
#include "Outside/UI/UI.h"
#include "Outside/UI/WindowController.h"

std::string KRTTranslationAlertTitleStringForType(std::uint64_t type);
std::string KRTTranslationDetailStringForType(std::uint64_t type);
std::string KRTTranslationAlertAllowButtonTitleForType(std::uint64_t type);
std::string KRTTranslationAlertDeclineButtonTitleForType(std::uint64_t type);
std::string KRTTranslationLearnMoreTitleForType(std::uint64_t type);
std::string KRTTranslationLearnMoreBodyTextForType(std::uint64_t type);

// The learn-more sheet's text: the title in the bold system font of 18 points, then "\n\n" and
// the body in the system font of the standard size. Each run names its font under
// `KRTTranslationLearnMoreFontAttributeName` (`KRTTranslationLearnMoreFontOfAttributes` reads it).
inline constexpr std::string_view KRTTranslationLearnMoreFontAttributeName = "font";
outside::AttributedString KRTTranslationAlertLearnMoreContentsForType(std::uint64_t type);
outside::ui::Font KRTTranslationLearnMoreFontOfAttributes(const outside::Value::Dictionary& attributes);

class KRTTranslationConsentAlertHelperDelegate {
public:
    virtual ~KRTTranslationConsentAlertHelperDelegate() = default;
    virtual void translationConsentAlertDidClickHelpButton() {}
};

// An alert as the caller runs it: the first button consents, the second opens the learn-more
// sheet, the third (also Escape) refuses.
struct KRTTranslationConsentAlert {
    std::string accessibilityIdentifier;
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    std::size_t escapeButtonIndex = 2;
};

// The alert's panel; `onResponse` gets the index of the button chosen.
struct KRTTranslationConsentAlertView {
    KRTTranslationConsentAlert alert;
    std::function<void(std::size_t)> onResponse;
    bool operator==(const KRTTranslationConsentAlertView&) const { return false; }
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// The learn-more sheet, a window controller over the interface file of its own name among the
// library's resources: the agree and decline buttons, a help button, the text view and the two
// constraints that place the decline button in the one-button layout. Agree ends the sheet with
// 1, decline with 0; the report kind (1) has a single "OK" button, on Return, that declines.
class KRTTranslationConsentAlertLearnMoreWindowControllerHalvo : public outside::ui::WindowController {
public:
    static std::shared_ptr<KRTTranslationConsentAlertLearnMoreWindowControllerHalvo> learnMoreSheetOfType(
        std::uint64_t type, std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate);
    explicit KRTTranslationConsentAlertLearnMoreWindowControllerHalvo(std::optional<outside::Bundle> bundle)
        : outside::ui::WindowController(std::move(bundle)) {}

    std::string windowNibName() const override { return "KRTTranslationConsentAlertLearnMoreWindowControllerHalvo"; }
    // The base behaviour, then _setUpPanel.
    void awakeFromNib() override;
    void _setUpPanel();

    // The sheet's actions: agree ends it with 1, decline with 0; help tells the delegate.
    void agreeButtonClicked(outside::ui::ButtonView* sender);
    void declineButtonClicked(outside::ui::ButtonView* sender);
    void helpButtonClicked(outside::ui::ButtonView* sender);

    std::uint64_t alertType() const { return alertType_; }
    void setAlertType(std::uint64_t type) { alertType_ = type; }
    std::shared_ptr<outside::ui::ButtonView> agreeButton() const { return agreeButton_.lock(); }
    std::shared_ptr<outside::ui::ButtonView> declineButton() const { return declineButton_.lock(); }
    const std::shared_ptr<outside::ui::TextView>& textView() const { return textView_; }
    std::shared_ptr<outside::ui::InterfaceLayoutConstraint> declineButtonTrailingConstraint() const { return declineButtonTrailingConstraint_.lock(); }
    std::shared_ptr<outside::ui::InterfaceLayoutConstraint> declineButtonBottomConstraint() const { return declineButtonBottomConstraint_.lock(); }
    std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate) { delegate_ = std::move(delegate); }

protected:
    void setOutlet(const std::string& name, const std::shared_ptr<outside::ui::InterfaceView>& view) override;
    void setOutlet(const std::string& name, const std::shared_ptr<outside::ui::InterfaceLayoutConstraint>& constraint) override;
    void performAction(const std::string& action, outside::ui::ButtonView& sender) override;

private:
    std::uint64_t alertType_ = 0;
    std::weak_ptr<outside::ui::ButtonView> agreeButton_;
    std::weak_ptr<outside::ui::ButtonView> declineButton_;
    std::shared_ptr<outside::ui::TextView> textView_;
    std::weak_ptr<outside::ui::InterfaceLayoutConstraint> declineButtonTrailingConstraint_;
    std::weak_ptr<outside::ui::InterfaceLayoutConstraint> declineButtonBottomConstraint_;
    std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate_;
};

class KRTTranslationConsentAlertHelper {
public:
    std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate) { delegate_ = std::move(delegate); }

    KRTTranslationConsentAlert consentAlertForType(std::uint64_t type) const;
    std::shared_ptr<KRTTranslationConsentAlertLearnMoreWindowControllerHalvo> consentLearnMoreWindowControllerForType(std::uint64_t type) const;

private:
    std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate_;
};
