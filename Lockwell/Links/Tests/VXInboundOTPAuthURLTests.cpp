/*
 * Follows a verification code link from the user's choice of an account to the generator stored on
 * it and the account reported back. The choice is handed to the model directly or made through its
 * picker; a success is checked after pending work has run, while a refusal must be reported within
 * the call itself. The last test needs no store and covers the link's context alone: its domain
 * hints, equality and hash.
 */
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWiFiNetwork.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace {

// The key of the SHA-1 test vectors of RFC 6238 ("12345678901234567890"), eight digits.
constexpr const char* kRFCLink =
    "otpauth://totp/Example:ada?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Example&digits=8&algorithm=SHA1";

// The link must parse, because the result is dereferenced unchecked. A page that does not parse
// simply leaves the context without one.
VXInboundOTPAuthURLContext context(const char* link, std::optional<const char*> page = std::nullopt) {
    return {*outside::URL::parse(link), page ? outside::URL::parse(*page) : std::nullopt};
}

class InboundOTPAuthURLTest : public AppInfrastructureFixture {
protected:
    // Reads the store afresh, so it returns the record as it is now and not the one behind an
    // account saved earlier. Null when no record has that user name.
    KRTSavedAccountPtr savedAccountOf(const std::string& user) {
        for (const auto& a : saved->savedAccounts()) {
            if (a->user() == user) return a;
        }
        return nullptr;
    }
    // True when `account` was reported back as stored, and its record now holds exactly one
    // generator.
    ::testing::AssertionResult reportedWithOneGenerator(const std::optional<std::optional<VXAccount>>& reported, const VXAccount& account) {
        // The outer optional is empty until the completion is called; the inner one is empty when
        // it was called without an account. Both count as a failure here.
        if (!reported || !*reported) return ::testing::AssertionFailure() << "no account reported";
        if ((*reported)->id() != account.id()) return ::testing::AssertionFailure() << "another account reported";
        auto stored = savedAccountOf(*account.userName());
        if (!stored || stored->totpGenerators().size() != 1) return ::testing::AssertionFailure() << "not one generator stored";
        // The reported account must carry the generator itself, not be a copy from before the
        // change.
        if ((*reported)->savedAccount()->totpGenerators().size() != 1) return ::testing::AssertionFailure() << "reported without its generator";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(InboundOTPAuthURLTest, TheChosenAccountGetsTheGeneratorAndIsReportedBack) {
    const VXAccount ada = save("ada", "example.com");
    auto model = VXInboundOTPAuthURLModel::make(saved);
    std::optional<std::optional<VXAccount>> reported;
    model->handleChosenItem(VXItem(ada), context(kRFCLink), [&](std::optional<VXAccount> a) { reported = std::move(a); });
    run();
    ASSERT_TRUE(reportedWithOneGenerator(reported, ada));
    const auto& generator = savedAccountOf("ada")->totpGenerators().front();
    // With the usual 30-second step, 59 s falls in step 1 (59 / 30 rounded down), for which the
    // RFC lists 94287082. The next value begins with 0, so it also shows that codes are text
    // padded to eight digits.
    EXPECT_EQ(generator.codeForDate(outside::Date::fromUnixSeconds(59)), "94287082");
    EXPECT_EQ(generator.codeForDate(outside::Date::fromUnixSeconds(1111111109)), "07081804");
}

TEST_F(InboundOTPAuthURLTest, AChoiceMadeAfterTheModelWentIsStillSaved) {
    const VXAccount ada = save("ada", "example.com");
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store->accountStore()));
    auto model = VXInboundOTPAuthURLModel::make(saved);
    std::optional<std::optional<VXAccount>> reported;
    model->presentAccountPicker(context(kRFCLink), [&](std::optional<VXAccount> a) { reported = std::move(a); });
    auto picker = model->pickerModel.get();
    ASSERT_TRUE(picker);
    // Taken out before the reset, since the picker's model is reached through the model that is
    // about to go. The choice made on it must then be saved without that model.
    auto pickerModel = picker->value;
    model.reset();
    pickerModel->chooseAccount(ada.id());
    run();
    EXPECT_TRUE(reportedWithOneGenerator(reported, ada));
}

TEST_F(InboundOTPAuthURLTest, NothingIsSavedWithoutASavedAccountAndAUsableLink) {
    const VXAccount ada = save("ada", "example.com");
    auto model = VXInboundOTPAuthURLModel::make(saved);
    VXWiFiNetwork network;
    struct Case {
        const char* name;
        std::optional<VXItem> item;
        const char* link;
    };
    // The first three cases lack an account with a saved record; the last two have one, but their
    // links give no time-based generator: one has no secret, the other uses a counter.
    const Case cases[] = {
        {"no choice", std::nullopt, kRFCLink},
        {"a Wi-Fi network", VXItem(network), kRFCLink},
        {"demonstration data", VXItem(VXAccount(VXAccount::MockData{})), kRFCLink},
        {"no secret", VXItem(ada), "otpauth://totp/Example:ada?issuer=Example"},
        {"a counter-based code", VXItem(ada), "otpauth://hotp/Example:ada?secret=GEZDGNBVGY3TQOJQ&counter=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting the calls shows that each refusal is reported exactly once: before run(), and
        // not a second time after it.
        int calls = 0;
        std::optional<VXAccount> reported;
        model->handleChosenItem(c.item, context(c.link), [&](std::optional<VXAccount> a) {
            ++calls;
            reported = std::move(a);
        });
        EXPECT_EQ(calls, 1);  // at once, without waiting for any store
        run();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(reported);
        EXPECT_FALSE(savedAccountOf("ada")->hasTOTPGenerators());
    }
}

TEST(InboundOTPAuthURLContext, DomainHintsComeOnlyFromAPageWithARegistrableHost) {
    struct Case {
        std::optional<const char*> page;
        std::set<std::string> hints;
    };
    // The hint is the registrable domain, one label more than the public suffix: co.uk is a
    // suffix, so accounts.example.co.uk gives example.co.uk. A missing page, a mailto address, an
    // IP address and a bare suffix have no such domain and give no hints.
    const Case cases[] = {
        {"https://accounts.example.co.uk/security", {"example.co.uk"}},
        {std::nullopt, {}},
        {"mailto:ada@example.com", {}},
        {"https://192.168.1.1/", {}},
        {"https://co.uk/", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page.value_or("none"));
        EXPECT_EQ(context(kRFCLink, c.page).domainNameHintStrings(), c.hints);
    }
    EXPECT_EQ(context(kRFCLink), context(kRFCLink));
    // The page is part of equality: the same link with and without a page makes two different
    // contexts.
    EXPECT_FALSE(context(kRFCLink) == context(kRFCLink, "https://example.com/"));
    EXPECT_EQ(context(kRFCLink).hash(), context(kRFCLink).hash());
}

}  // namespace
