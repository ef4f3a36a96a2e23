#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXManagePasskeyOnWebsiteLink.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

VXAccount onDomain(std::string domain) {
    VXAccount::MockData data;
    data.user = "ann";
    data.highLevelDomain = data.userVisibleDomain = std::move(domain);
    return VXAccount(std::move(data));
}

TEST(ManagePasskeyOnWebsiteLink, OpensTheAccountsSiteOrNothingWithoutADomain) {
    const struct {
        std::string domain;
        std::vector<std::string> opened;
    } cases[] = {{"shop.example", {"https://shop.example/"}}, {"", {}}};
    for (const auto& c : cases) {
        std::vector<std::string> opened;
        Inspector ui(Element(VXManagePasskeyOnWebsiteLink{onDomain(c.domain)})
                         .environment(env::openURL, OpenURLAction{[&opened](const std::string& url) { opened.push_back(url); }}));
        ASSERT_TRUE(ui.byText("Add Passkey…").press());
        EXPECT_EQ(opened, c.opened) << c.domain;
    }
}

}  // namespace
