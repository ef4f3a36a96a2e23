// The button that opens an account's change-password page on its website.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

VXAccount accountAt(std::string highLevelDomain, std::string userVisibleDomain) {
    VXAccount::MockData data;
    data.user = "ann";
    data.highLevelDomain = std::move(highLevelDomain);
    data.userVisibleDomain = std::move(userVisibleDomain);
    return VXAccount(std::move(data));
}

}  // namespace

// The page is the site's well-known change-password address; a saved domain that is not a
// bare host name (it would steer the page to another site, path or scheme) opens nothing.
TEST(VXChangePasswordOnWebsiteButton, OpensTheSitesChangePasswordPageAndNothingForADomainThatIsNoHost) {
    struct Case {
        const char* highLevelDomain;
        const char* userVisibleDomain;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"shop.example", "www.shop.example", "https://shop.example/.well-known/change-password"},
        {"", "Mail.Example", "https://mail.example/.well-known/change-password"},
        {"", "", std::nullopt},
        {"evil.example/phish?", "", std::nullopt},
        {"user@evil.example", "", std::nullopt},
        {"shop.example:8443", "", std::nullopt},
        {"javascript:alert(1)", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.highLevelDomain) + " | " + c.userVisibleDomain);
        const VXAccount account = accountAt(c.highLevelDomain, c.userVisibleDomain);
        EXPECT_EQ(VXChangePasswordOnWebsiteButton::changePasswordURL(account), c.url);

        int completed = 0;
        Inspector ui(VXChangePasswordOnWebsiteButton{account, Text("Change"), [&completed] { ++completed; }});
        NodeRef button = ui.byId("VXChangePasswordOnWebsiteButton");
        ASSERT_TRUE(button);
        EXPECT_EQ(button.isEnabled(), c.url.has_value());
        if (!c.url) continue;
        ASSERT_TRUE(button.press());
        EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{*c.url});
        EXPECT_EQ(completed, 1);
    }
}
