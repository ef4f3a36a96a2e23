#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Panemoor/WebViewHelpers/WebView/AddressFieldHost.h"
#include "Panemoor/WebViewHelpers/WebView/KRTURLSpoofingMitigator.h"

using namespace outside;
using namespace std::chrono_literals;

namespace {

const Error kCancelled(std::string(webengine::kURLErrorDomain), webengine::kURLErrorCancelled);
const Error kInterrupted(std::string(webengine::kWebEngineLegacyErrorDomain), webengine::kFrameLoadInterruptedByPolicyChange);
const Error kOtherFailure(std::string(webengine::kURLErrorDomain), -1003);

class MitigatorTest : public ::testing::Test {
protected:
    MitigatorTest() : mitigator_(KRTURLSpoofingMitigator::make()) {
        subscription_ = mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURLObservable().observe(
            [this](bool, bool now) { changes_.push_back(now); });
    }
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<KRTURLSpoofingMitigator> mitigator_;
    std::vector<bool> changes_;
    Subscription subscription_;
};

TEST_F(MitigatorTest, TheFifthInterruptionRaisesTheFlag) {
    for (int i = 1; i <= 4; ++i) {
        mitigator_->didFailProvisionalNavigationWithError(i % 2 ? kCancelled : kInterrupted);
        EXPECT_FALSE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL()) << i;
    }
    mitigator_->didFailProvisionalNavigationWithError(kCancelled);
    EXPECT_TRUE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL());
    mitigator_->didFailProvisionalNavigationWithError(kCancelled);
    EXPECT_EQ(changes_, std::vector<bool>{true}) << "setting the flag to its value again announces nothing";
    mitigator_->didFailProvisionalNavigationWithError(kOtherFailure);
    EXPECT_FALSE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL());
    EXPECT_EQ(mitigator_->recentlyInterruptedNavigationCount(), 0u);
}

TEST_F(MitigatorTest, WidelySpacedInterruptionsResetTheCount) {
    mitigator_->didFailProvisionalNavigationWithError(kCancelled);
    scheduler_.advance(31s);
    mitigator_->didFailProvisionalNavigationWithError(kCancelled);
    EXPECT_EQ(mitigator_->recentlyInterruptedNavigationCount(), 0u);
    mitigator_->didFailProvisionalNavigationWithError(kCancelled);
    scheduler_.advance(30s);  // exactly 30 s is not more than 30 s
    mitigator_->didFailProvisionalNavigationWithError(kCancelled);
    EXPECT_EQ(mitigator_->recentlyInterruptedNavigationCount(), 2u);
}

TEST_F(MitigatorTest, NavigationSourceAndUserActions) {
    mitigator_->setNavigationSource(3);
    mitigator_->didStartProvisionalNavigationWithUserInitiatedAction(nullptr);
    EXPECT_TRUE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL()) << "no user action: at once";
    mitigator_->didCommitNavigation();
    EXPECT_FALSE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL());
    EXPECT_EQ(mitigator_->navigationSource(), 0);

    auto action = std::make_shared<KRTUserInitiatedAction>();
    mitigator_->setNavigationSource(3);
    mitigator_->didStartProvisionalNavigationWithUserInitiatedAction(action);
    scheduler_.advance(1500ms);
    mitigator_->didStartProvisionalNavigationWithUserInitiatedAction(action);  // same action: timer not restarted
    scheduler_.advance(600ms);
    EXPECT_TRUE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL());
}

TEST_F(MitigatorTest, ACommitWithinTwoSecondsCancelsTheTimer) {
    mitigator_->setNavigationSource(1);
    mitigator_->didStartProvisionalNavigationWithUserInitiatedAction(std::make_shared<KRTUserInitiatedAction>());
    scheduler_.advance(1900ms);
    mitigator_->didCommitNavigation();
    scheduler_.advance(5s);
    EXPECT_FALSE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL());
    EXPECT_TRUE(changes_.empty());
}

TEST_F(MitigatorTest, ChromeInitiatedLoadsAfterACommitRevertAfterTwoSeconds) {
    mitigator_->didCommitNavigation();  // without a source: prefer the committed URL next time
    mitigator_->didStartProvisionalNavigationWithUserInitiatedAction(nullptr);
    scheduler_.advance(1999ms);
    EXPECT_FALSE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL());
    scheduler_.advance(1ms);
    EXPECT_TRUE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL());

    mitigator_->didCommitNavigation();
    mitigator_->willStartNewBrowserChromeInitiatedNavigation();
    mitigator_->didStartProvisionalNavigationWithUserInitiatedAction(nullptr);
    scheduler_.advance(3s);
    EXPECT_FALSE(mitigator_->UIShouldReflectCommittedURLInsteadOfCurrentURL()) << "the browser asked for this load";
}

TEST_F(MitigatorTest, TheTimerDoesNothingOnceTheMitigatorIsGone) {
    mitigator_->setNavigationSource(1);
    mitigator_->didStartProvisionalNavigationWithUserInitiatedAction(std::make_shared<KRTUserInitiatedAction>());
    subscription_ = Subscription();
    mitigator_.reset();
    scheduler_.advance(3s);
    EXPECT_TRUE(changes_.empty());
}

TEST(AddressFieldHost, LookAlikesShowTheirASCIIFormAndTheRealSite) {
    struct Case {
        const char* url;
        const char* displayHost;
        const char* registrableDomain;
        bool ascii;
    };
    const Case cases[] = {
        // Whole-script Cyrillic look-alike of a Latin name.
        {"https://\xD0\xB0\xD1\x80\xD1\x80\xD3\x8F\xD0\xB5.com/", "xn--80ak6aa92e.com", "xn--80ak6aa92e.com", true},
        // One Cyrillic "а" inside a Latin name.
        {"https://p\xD0\xB0ypal.com/", "xn--pypal-4ve.com", "xn--pypal-4ve.com", true},
        // Greek omicron in a Latin name.
        {"https://g\xCE\xBF\xCE\xBFgle.com/", "xn--ggle-0nda.com", "xn--ggle-0nda.com", true},
        // Honest internationalised names stay readable.
        {"https://m\xC3\xBCnchen.de/", "m\xC3\xBCnchen.de", "xn--mnchen-3ya.de", false},
        {"https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84", "xn--e1afmkfd.xn--p1ai", false},
        {"https://\xE4\xBE\x8B\xE3\x81\x88.jp/", "\xE4\xBE\x8B\xE3\x81\x88.jp", "xn--r8jz45g.jp", false},
        // User info never reaches the field: the host is the site.
        {"https://paypal.com@evil.test/login", "evil.test", "evil.test", false},
        {"https://paypal.com:secret@evil.test/", "evil.test", "evil.test", false},
        // A long run of subdomains does not change which site it is.
        {"https://paypal.com.secure.account-login.verify.evil.test/", "paypal.com.secure.account-login.verify.evil.test", "evil.test", false},
        {"https://accounts.example.co.uk/", "accounts.example.co.uk", "example.co.uk", false},
        {"http://127.0.0.1:8080/", "127.0.0.1", "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        auto host = panemoor::addressFieldHost(c.url);
        ASSERT_TRUE(host) << c.url;
        EXPECT_EQ(host->displayHost, c.displayHost) << c.url;
        EXPECT_EQ(host->registrableDomain, c.registrableDomain) << c.url;
        EXPECT_EQ(host->showsASCIIForm, c.ascii) << c.url;
    }
    EXPECT_FALSE(panemoor::addressFieldHost("mailto:a@b.test"));
    EXPECT_FALSE(panemoor::addressFieldHost("not a url"));
}

}  // namespace
