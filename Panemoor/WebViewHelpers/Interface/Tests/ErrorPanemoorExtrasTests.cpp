/*
 * Builds URL errors with hand-made details and checks what the helpers conclude: which domain and
 * code an error has, whether a privacy proxy caused it, and which title and message a blocked page
 * gets. Filtering cases go through withReport, which makes the error, and message, which turns the
 * callback answer into a return value. The Wi-Fi name provider and the template application path
 * are process-wide settings, so the tests that set them clear them again at the end; otherwise
 * later tests would see another network or application name.
 */
#include <gtest/gtest.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/Coding.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Panemoor/WebViewHelpers/Interface/ErrorPanemoorExtras.h"

using namespace outside;

namespace {

// U+00A0 keeps the words on either side of it on one line, and the expected texts must contain it
// exactly where the helpers put it; a plain space would fail the comparison.
const std::string nbsp = "\u00A0";

Error withReport(std::string reason, std::string provider, std::string interfaceType) {
    Value::Dictionary report{{"dnsFailureReason", Value(std::move(reason))}, {"provider", Value(std::move(provider))}};
    // An empty type leaves the "interfaces" key out altogether instead of storing an entry with an
    // empty type, so a report without interfaces can be tested too.
    if (!interfaceType.empty()) report["interfaces"] = Value(Value::Array{Value(Value::Dictionary{{"type", Value(std::move(interfaceType))}})});
    return Error("com.zantic.outside.URLError", -1, {{"networkResolutionReport", Value(std::move(report))}});
}

std::optional<std::string> message(const Error& error) {
    // The callback writes to these locals by reference, so it must run before this function
    // returns. A late call would leave the count at 0 and fail the check below, and a second call
    // would make it 2.
    int calls = 0;
    std::optional<std::string> text;
    fetchLocalNetworkContentFilteringErrorMessageForFailingURLString(error, "https://news.test/", [&](std::optional<std::string> m) {
        ++calls;
        text = std::move(m);
    });
    EXPECT_EQ(calls, 1) << "answered once, before returning";
    return text;
}

TEST(ErrorPanemoorExtras, EngineErrorsAndThePrivacyProxy) {
    Error legacy(std::string(webengine::kWebEngineLegacyErrorDomain), webengine::kFrameLoadCannotShowContent);
    // Same domain as the error above but another code: the domain check accepts it while the
    // recoverable check does not, which shows that the latter looks at the code as well.
    Error interrupted(std::string(webengine::kWebEngineLegacyErrorDomain), webengine::kFrameLoadInterruptedByPolicyChange);
    EXPECT_TRUE(lumora_isInPageloomLegacyErrorDomain(interrupted));
    EXPECT_TRUE(lumora_isRecoverableByPageFormatMenu(legacy));
    EXPECT_FALSE(lumora_isRecoverableByPageFormatMenu(interrupted));
    EXPECT_FALSE(lumora_isInPageloomLegacyErrorDomain(Error("other", webengine::kFrameLoadCannotShowContent)));

    Error flagged("proxy", 1, {{std::string(webengine::kURLErrorPrivacyProxyFailureKey), Value(true)}});
    // The flag sits two levels down, c to b to proxy, so finding it takes a walk along the whole
    // chain of underlying errors and not just one step.
    Error third = Error("c", 3).setUnderlyingError(Error("b", 2).setUnderlyingError(flagged));
    EXPECT_TRUE(lumora_isPrivacyProxyError(third));
    EXPECT_FALSE(lumora_isPrivacyProxyError(Error("a", 1).setUnderlyingError(Error("b", 2))));
    // The underlying error entry holds a string here. The walk has to end at such a value and
    // answer false.
    Error brokenChain("a", 1, {{std::string(ErrorKey::underlyingError), Value("not an error")}});
    EXPECT_FALSE(lumora_isPrivacyProxyError(brokenChain));
    // The key being present is not enough; its value must be true.
    EXPECT_FALSE(lumora_isPrivacyProxyError(Error("p", 1, {{std::string(webengine::kURLErrorPrivacyProxyFailureKey), Value(false)}})));

    EXPECT_TRUE(lumora_isPrivacyProxyFailClosedError(Error("u", 1, {{"networkTaskMetricsPrivacyStance", Value("FailedUnreachable")}})));
    EXPECT_FALSE(lumora_isPrivacyProxyFailClosedError(Error("u", 1, {{"networkTaskMetricsPrivacyStance", Value("Proxied")}})));
}

TEST(ErrorPanemoorExtras, ContentFilteringInTheBrowser) {
    // Supplies the name used when a Wi-Fi report has no provider, as in the "filtered" case, which
    // expects “Cafe Net”. The "censored" Wi-Fi case names NetGuard, and that name wins over the
    // network's.
    lumora_setWiFiNetworkNameProvider([] { return std::optional<std::string>("Cafe Net"); });
    struct Case {
        Error error;
        bool filtering;
        std::string title;
        std::optional<std::string> message;
    };
    const std::string url = "“https://news.test/”";
    // The three answers are independent. An error without a report still gets the "Blocked" title
    // but no message; "nxdomain" does not count as filtering, yet its provider still yields a
    // message; a cellular report counts as filtering and has no message even though it names a
    // provider.
    const Case cases[] = {
        {Error("u", 1), false, "Lumora Can’t Open This Page Because It Was" + nbsp + "Blocked", std::nullopt},
        {withReport("censored", "NetGuard", "wifi"), true, "Lumora Can’t Open This Page Because It Was" + nbsp + "Censored",
         "Lumora can’t open the page " + url + " because it was censored by" + nbsp + "“NetGuard”."},
        {withReport("filtered", "", "wifi"), true, "Lumora Can’t Open This Page Because It Was" + nbsp + "Filtered",
         "Lumora can’t open the page " + url + " because it was filtered by" + nbsp + "“Cafe Net”."},
        {withReport("blocked", "", "wired"), true, "Lumora Can’t Open This Page Because It Was" + nbsp + "Blocked",
         "Lumora can’t open the page " + url + " because it was blocked by your Ethernet" + nbsp + "network."},
        {withReport("censored", "ISP", "wired"), true, "Lumora Can’t Open This Page Because It Was" + nbsp + "Censored",
         "Lumora can’t open the page " + url + " because it was censored by" + nbsp + "“ISP”."},
        {withReport("blocked", "Carrier", "cellular"), true, "Lumora Can’t Open This Page Because It Was" + nbsp + "Blocked", std::nullopt},
        {withReport("nxdomain", "Resolver", "other"), false, "Lumora Can’t Open This Page Because It Was" + nbsp + "Blocked",
         "Lumora can’t open the page " + url + " because it was blocked by" + nbsp + "“Resolver”."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumora_isLocalNetworkContentFilteringError(c.error), c.filtering) << c.title;
        EXPECT_EQ(computeLocalNetworkContentFilteringErrorTitle(c.error), c.title);
        EXPECT_EQ(message(c.error), c.message) << c.title;
    }
    lumora_setWiFiNetworkNameProvider(nullptr);
}

TEST(ErrorPanemoorExtras, InAWebApplicationTheTextsNameTheApplication) {
    outside::testing::TemporaryDirectory dir;
    auto bundle = dir.path() / "Notes.app";
    std::filesystem::create_directories(bundle / "Contents");
    Value info(Value::Dictionary{{"CFBundleName", Value("Notes")}, {"CFBundleIdentifier", Value("com.example.notes")}});
    // The property list has to be on disk before the bundle path is set below. If writing fails,
    // the test stops here with the path still unset, so nothing leaks into other tests.
    ASSERT_TRUE(writeFileAtomically(bundle / "Contents" / "Info.plist", *plist::encode(info, plist::Format::XML)));
    lumora_setTemplateApplicationBundlePath(bundle);

    auto error = withReport("filtered", "", "wired");
    EXPECT_EQ(computeLocalNetworkContentFilteringErrorTitle(error), "Notes Can’t Open This Page Because It Was" + nbsp + "Filtered");
    EXPECT_EQ(message(error), "Notes can’t open the page “https://news.test/” because it was filtered by your Ethernet" + nbsp + "network.");
    // With no interface listed, the provider's name alone is enough to form the message.
    EXPECT_EQ(message(withReport("censored", "Guard", "")),
              "Notes can’t open the page “https://news.test/” because it was censored by" + nbsp + "“Guard”.");
    lumora_setTemplateApplicationBundlePath(std::nullopt);
}

}  // namespace
