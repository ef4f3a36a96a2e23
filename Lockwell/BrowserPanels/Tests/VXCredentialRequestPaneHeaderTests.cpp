// The header the authorization panes find by name: it draws the configuration it holds, keeps
// an equal configuration without redrawing and draws later changes to the one it holds.
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Outside/UI/Inspector.h"

namespace {

std::shared_ptr<HZCredentialRequestPaneHeader> paneHeaderFoundByName(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration) {
    const auto maker = HZCredentialRequestPaneContext::headerClassNamed(HZCredentialRequestPaneContext::headerClassName);
    if (!maker) return nullptr;
    return (*maker)(std::move(configuration));
}

TEST(CredentialRequestPaneHeader, AnEqualConfigurationIsKeptQuietlyAndItsLaterChangesAreDrawn) {
    auto first = std::make_shared<HZCredentialRequestPaneHeaderConfiguration>("Sign In", "Use your key");
    auto header = paneHeaderFoundByName(first);
    ASSERT_NE(header, nullptr);
    outside::ui::Inspector inspector(header->view());
    EXPECT_TRUE(inspector.byText("Use your key").exists());

    auto equal = std::make_shared<HZCredentialRequestPaneHeaderConfiguration>("Sign In", "Use your key");
    header->updateWithConfiguration(equal);
    EXPECT_EQ(inspector.update(), 0u);

    equal->setSubtitle("Wrong PIN");
    inspector.update();
    EXPECT_TRUE(inspector.byText("Wrong PIN").exists());
    // The configuration it gave up is no longer followed.
    first->setSubtitle("Stale");
    EXPECT_EQ(inspector.update(), 0u);
    EXPECT_FALSE(inspector.byText("Stale").exists());

    header->updateWithConfiguration(std::make_shared<HZCredentialRequestPaneHeaderConfiguration>("Sign In", "Try again"));
    inspector.update();
    EXPECT_TRUE(inspector.byText("Try again").exists());
}

}  // namespace
