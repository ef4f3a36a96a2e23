// The pane that asks for the Nimbra Vaultring: its texts with and without the right to turn it
// on, and the button that opens the system settings once per press while the pane stays.
#include <gtest/gtest.h>

#include <limits>

#include "Keystile/RequestPanes/HZCredentialRequestEnableNimbraVaultringViewController.h"
#include "Keystile/RequestPanes/Tests/TestPaneHeader.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/UI/Inspector.h"

namespace enable_vaultring_pane {

using Pane = HZCredentialRequestEnableNimbraVaultringViewController;

struct RecordingWorkspace final : outside::desktop::Workspace {
    std::vector<std::string> opened;
    // Copies the text, since a string view does not own what it points to and the list is read
    // after the call.
    void openURL(std::string_view url) override { opened.emplace_back(url); }
};

TEST(EnableVaultringPane, OffersTheSettingsOnlyWhenTheStoreMayBeTurnedOn) {
    // Done before a pane is made, so that the pane's header is the test type the cast below
    // expects.
    TestPaneHeader::registerForTests();
    auto workspace = std::make_shared<RecordingWorkspace>();
    // The shared workspace is process-wide; it is set back to null at the end so that later tests
    // do not record into this one.
    outside::desktop::Workspace::setShared(workspace);
    struct Case {
        bool canEnable;
        std::optional<std::string> title;
        std::string subtitle;
        std::size_t footerViews;
    } cases[] = {
        {true, "To use passkeys, you need to enable Nimbra Vaultring.", "You can enable Nimbra Vaultring in the Zantic Account pane of System Settings.", 3},
        {false, std::nullopt, "Passkeys require Nimbra Vaultring, which has been restricted by a configuration profile.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.canEnable);
        auto pane = std::make_shared<Pane>(c.canEnable);
        pane->loadView();
        EXPECT_TRUE(pane->isTableViewRequired());
        // The pane asks for a table yet has no rows; its content is in the header and footer.
        EXPECT_EQ(pane->numberOfTableRows(), 0);
        auto header = std::dynamic_pointer_cast<TestPaneHeader>(pane->headerPaneContext()->header());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->configuration->title(), c.title);
        EXPECT_EQ(header->configuration->subtitle(), c.subtitle);
        const auto& footer = pane->paneFooterStackView()->arrangedSubviews();
        // Fatal on a mismatch, because the spacing checks index the footer up to 2, the last of
        // three views.
        ASSERT_EQ(footer.size(), c.footerViews);
        if (!c.canEnable) {
            EXPECT_FALSE(pane->turnOnButton());
            // Without the right to turn it on there is no button, so the spacing and press checks
            // do not apply.
            continue;
        }
        EXPECT_EQ(pane->paneFooterStackView()->spacingAfter(footer[0].identifier), 8);
        // The value is the largest float widened to double; the largest double would be a
        // different number and fail this exact comparison.
        EXPECT_EQ(pane->paneFooterStackView()->spacingAfter(footer[2].identifier), static_cast<double>(std::numeric_limits<float>::max()));
        ASSERT_TRUE(pane->turnOnButton());
        EXPECT_EQ(pane->turnOnButton()->buttonText(), "Turn on Nimbra Vaultring…");
        EXPECT_EQ(pane->turnOnButton()->heightConstraint, 36) << "the continue button's height";

        // Pressed in the shown pane, twice: the settings open twice and the pane stays.
        outside::ui::Inspector shown(outside::ui::Element(HZViewControllerView{pane}));
        auto button = shown.byId("HZCredentialRequestEnableNimbraVaultring.turnOn");
        ASSERT_TRUE(button);
        ASSERT_TRUE(button.press());
        // Looked up afresh instead of reusing the first handle, which shows that the button is
        // still in the displayed pane after a press.
        ASSERT_TRUE(shown.byId("HZCredentialRequestEnableNimbraVaultring.turnOn").press());
        // Two presses must give two equal entries: a button that worked once would leave one.
        EXPECT_EQ(workspace->opened, (std::vector<std::string>(2, Pane::settingsURL)));
    }
    outside::desktop::Workspace::setShared(nullptr);
}

}  // namespace enable_vaultring_pane
