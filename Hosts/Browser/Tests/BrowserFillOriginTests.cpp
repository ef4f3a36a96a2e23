// Which frames a saved account may be filled into: only a frame whose document has the origin
// of one of the account's sites (scheme, host and port, the default port of the scheme when
// none is written), whatever the store offers there by host or registrable domain. A sandboxed
// frame (an opaque origin) and a document without a host get nothing.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillSavedAccountFiller.h"

namespace {

using namespace std::chrono_literals;
using outside::webengine::FrameInfo;

TEST(BrowserFillOrigin, OnlyAFrameOfTheAccountsOwnSchemeHostAndPortIsFilled) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    auto store = KRTSavedAccountStore::makeWithOptions({.directory = directory.path(), .externalChangePollInterval = 0ns});
    ASSERT_TRUE(store) << store.error().debugDescription();
    auto save = [&](const std::string& site) {
        std::optional<outside::Result<KRTSavedAccountPtr>> saved;
        (*store)->saveLogin({.user = "ada", .password = "Origin-Pw-1", .userTypedSite = site}, [&](auto result) { saved = result; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return saved.has_value(); }, 30s));
        EXPECT_TRUE(saved && saved->ok());
        return saved && saved->ok() ? **saved : nullptr;
    };
    const auto loopback = save("http://127.0.0.1:8000");
    const auto shop = save("https://shop.example");
    ASSERT_TRUE(loopback && shop);

    struct Case {
        const char* name;
        KRTSavedAccountPtr account;
        const char* url;
        const char* securityOrigin;
        std::optional<std::string> origin;  // none: refused
    };
    const Case cases[] = {
        {"its own origin", loopback, "http://127.0.0.1:8000/login", "http://127.0.0.1:8000", "http://127.0.0.1:8000"},
        {"the origin from the address alone", loopback, "http://127.0.0.1:8000/login", "", "http://127.0.0.1:8000"},
        {"upper-case scheme and host", shop, "HTTPS://SHOP.Example/", "", "https://shop.example"},
        {"the scheme's default port written out", shop, "https://shop.example:443/cart", "https://shop.example:443", "https://shop.example"},
        {"another scheme", loopback, "https://127.0.0.1:8000/", "https://127.0.0.1:8000", std::nullopt},
        {"another port", loopback, "http://127.0.0.1:8001/", "http://127.0.0.1:8001", std::nullopt},
        {"the scheme's default port instead", loopback, "http://127.0.0.1/", "http://127.0.0.1", std::nullopt},
        {"another host on the same address", loopback, "http://localhost:8000/", "http://localhost:8000", std::nullopt},
        {"plain http for an https site", shop, "http://shop.example/", "http://shop.example", std::nullopt},
        {"a subdomain of the site", shop, "https://www.shop.example/", "https://www.shop.example", std::nullopt},
        {"a sandboxed frame of the site's address", shop, "https://shop.example/widget", "null", std::nullopt},
        {"a blank frame of another origin", shop, "about:blank", "https://other.example", std::nullopt},
        {"a blank frame inheriting the site's origin", shop, "about:blank", "https://shop.example", "https://shop.example"},
        {"a data document", shop, "data:text/html,<form></form>", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameInfo frame;
        frame.frameID = "frame";
        frame.url = c.url;
        frame.securityOrigin = c.securityOrigin;
        EXPECT_EQ(KRTAutoFillSavedAccountFiller::credentialOriginForFrame(*c.account, frame), c.origin);
    }
}

// The origin the picker confirms a chosen account for (the add-site prompt's answers): the
// frame's document's own, written as an account's origin is; web documents only.
TEST(BrowserFillOrigin, AFramesOwnOriginIsWrittenWithoutTheDefaultPort) {
    struct Case {
        const char* url;
        const char* securityOrigin;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8000/login", "", "http://127.0.0.1:8000"},
        {"HTTPS://Shop.Example:443/cart", "", "https://shop.example"},
        {"about:blank", "https://shop.example", "https://shop.example"},
        {"https://shop.example/widget", "null", std::nullopt},
        {"file:///home/ada/form.html", "", std::nullopt},
        {"data:text/html,<form></form>", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        FrameInfo frame;
        frame.url = c.url;
        frame.securityOrigin = c.securityOrigin;
        EXPECT_EQ(KRTAutoFillSavedAccountFiller::originOfFrame(frame), c.origin);
    }
}

}  // namespace
