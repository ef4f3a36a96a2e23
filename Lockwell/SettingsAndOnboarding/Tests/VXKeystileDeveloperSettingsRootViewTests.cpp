// The authentication developer page: the snapshot button's label and address, and its footer.
#include <gtest/gtest.h>

#include "Lockwell/SettingsAndOnboarding/VXKeystileDeveloperSettingsRootView.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Pinhallow/HZFeatureManager.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

struct KeystileDeveloperSettingsTest : ::testing::Test {
    std::shared_ptr<outside::Defaults> core = *outside::Defaults::forDomain(HZFeatureManager::kDefaultsDomain);
    void TearDown() override {
        core->removeObject(HZFeatureManager::kTessmoorProjectImportCommitKey);
        core->removeObject(HZFeatureManager::kTessmoorProjectURLKey);
    }
};

TEST_F(KeystileDeveloperSettingsTest, TheButtonNamesTheFirstSevenDigitsOfTheCommitAndOpensTheAddressReadAtEachPress) {
    core->setObject(outside::Value(std::string("0123abcdef0123abcdef0123abcdef0123abcdef")), HZFeatureManager::kTessmoorProjectImportCommitKey);
    core->setObject(outside::Value(std::string("https://rules.example/first")), HZFeatureManager::kTessmoorProjectURLKey);
    Inspector ui(VXKeystileDeveloperSettingsRootView{});
    ui.update();
    NodeRef button = ui.byId("OpenQuirksSnapshotCommit");
    ASSERT_TRUE(button.exists());
    EXPECT_EQ(button.text(), "Open Commit 0123abc");
    EXPECT_EQ(ui.byId("KeystileDeveloperSettings")->navigationTitle(), "Keystile Testing");

    ASSERT_TRUE(button.press());
    core->setObject(outside::Value(std::string("https://rules.example/second")), HZFeatureManager::kTessmoorProjectURLKey);
    ASSERT_TRUE(ui.byId("OpenQuirksSnapshotCommit").press());
    EXPECT_EQ(ui.openedURLs(), (std::vector<std::string>{"https://rules.example/first", "https://rules.example/second"}));
}

TEST_F(KeystileDeveloperSettingsTest, WithoutAnAddressOfItsOwnTheButtonOpensTheCommitsProjectPage) {
    core->setObject(outside::Value(std::string("89abcdef0123456789abcdef0123456789abcdef")), HZFeatureManager::kTessmoorProjectImportCommitKey);
    core->setObject(outside::Value(std::string("javascript:alert(1)")), HZFeatureManager::kTessmoorProjectURLKey);
    Inspector ui(VXKeystileDeveloperSettingsRootView{});
    ui.update();
    ASSERT_TRUE(ui.byId("OpenQuirksSnapshotCommit").press());
    ASSERT_EQ(ui.openedURLs().size(), 1u);
    EXPECT_EQ(ui.openedURLs()[0], "https://tessmoor.example/commit/89abcdef0123456789abcdef0123456789abcdef")
        << "an address that is not a web page is not opened";
}

TEST_F(KeystileDeveloperSettingsTest, TheFooterExplainsTheRulesWithALiveLink) {
    Inspector ui(VXKeystileDeveloperSettingsRootView{});
    ui.update();
    NodeRef footer = ui.byId("QuirksSnapshotFooter");
    ASSERT_TRUE(footer.exists());
    EXPECT_NE(footer->dump().find("Tessmoor open source project"), std::string::npos);
    NodeRef link = footer.byKind(Kind::link);
    ASSERT_TRUE(link.exists());
    EXPECT_EQ(link.text(), "Learn More…");
}

TEST(InlineMarkdown, LinksAreParsedAndBrokenTextGivesNothing) {
    using Runs = std::optional<std::vector<VXMarkdownRun>>;
    const struct {
        const char* markdown;
        Runs runs;
    } cases[] = {
        {"Rules apply. [Learn More…](https://rules.example/)",
         Runs({{"Rules apply. ", std::nullopt}, {"Learn More…", "https://rules.example/"}})},
        {"a [b] c and \\[d](e)", Runs({{"a [b] c and [d](e)", std::nullopt}})},
        {"text [Learn More…](https://rules.example/", std::nullopt},
        {"text [Learn More…](not a link)", std::nullopt},
        {"", Runs(std::vector<VXMarkdownRun>{})},
    };
    for (const auto& c : cases) EXPECT_EQ(VXParseInlineMarkdown(c.markdown), c.runs) << c.markdown;
    EXPECT_FALSE(VXQuirksSnapshotFooter("Rules. [Learn More…](https://rules.example/").has_value())
        << "a footer text that does not parse leaves the section without a footer";
}

}  // namespace
