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

// The learn-more sheet: agree ends it with 1, decline with 0; the report kind (1) has a single
// "OK" button, on Return, that declines. The interface toolkit here is declarative: there is no
// interface file to load, so no outlets, constraints or set-up after loading; `body` lays out the
// one-button or two-button form for the type each time it is drawn, and the buttons call the
// click operations below.
struct KRTTranslationConsentAlertLearnMoreWindowControllerHalvo {
    std::uint64_t alertType = 0;
    std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate;
    std::function<void(int)> endSheet;

    static KRTTranslationConsentAlertLearnMoreWindowControllerHalvo learnMoreSheetOfType(std::uint64_t type,
                                                                                        std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate);
    // The sheet's buttons: agree ends it with 1, decline with 0; help tells the delegate.
    void agreeButtonClicked() const;
    void declineButtonClicked() const;
    void helpButtonClicked() const;
    bool operator==(const KRTTranslationConsentAlertLearnMoreWindowControllerHalvo&) const { return false; }
    outside::ui::Element body(outside::ui::Context& cx) const;
};

class KRTTranslationConsentAlertHelper {
public:
    std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate) { delegate_ = std::move(delegate); }

    KRTTranslationConsentAlert consentAlertForType(std::uint64_t type) const;
    KRTTranslationConsentAlertLearnMoreWindowControllerHalvo consentLearnMoreWindowControllerForType(std::uint64_t type) const;

private:
    std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate_;
};
