// The header the authorization panes find by name: it draws the configuration it holds, keeps
// an equal configuration without redrawing and draws later changes to the one it holds.
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Lockwell/BrowserPanels/VXCredentialRequestPaneHeader.h"
#include "Lockwell/BrowserPanels/VXTarnHeaderContentView.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

namespace {

// Looks the header up the way a pane would, through headerClass(), and makes it from the maker
// found there. When nothing is found the result is null rather than a dereference of an empty
// maker, so each caller checks for null before using the header.
std::shared_ptr<HZCredentialRequestPaneHeader> paneHeaderFoundByName(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration) {
    const auto maker = HZCredentialRequestPaneContext::headerClass();
    if (!maker) return nullptr;
    return (*maker)(std::move(configuration));
}

TEST(CredentialRequestPaneHeader, AnEqualConfigurationIsKeptQuietlyAndItsLaterChangesAreDrawn) {
    auto first = std::make_shared<HZCredentialRequestPaneHeaderConfiguration>("Sign In", "Use your key");
    auto header = paneHeaderFoundByName(first);
    ASSERT_NE(header, nullptr);
    outside::ui::Inspector inspector(header->view());
    EXPECT_TRUE(inspector.byText("Use your key").exists());

    // A second object with the same two strings: equal by value, but a different pointer from the
    // one the header was made with.
    auto equal = std::make_shared<HZCredentialRequestPaneHeaderConfiguration>("Sign In", "Use your key");
    header->updateWithConfiguration(equal);
    // The text alone could not tell a quiet swap from a redraw, since both configurations read the
    // same. The zero from update() is what shows that nothing was drawn again.
    EXPECT_EQ(inspector.update(), 0u);

    // Changing the second object proves the header really took it. Had the header seen an equal
    // value and kept the first pointer, "Wrong PIN" would never appear.
    equal->setSubtitle("Wrong PIN");
    inspector.update();
    EXPECT_TRUE(inspector.byText("Wrong PIN").exists());
    // The configuration it gave up is no longer followed.
    first->setSubtitle("Stale");
    EXPECT_EQ(inspector.update(), 0u);
    EXPECT_FALSE(inspector.byText("Stale").exists());

    // This configuration differs in its subtitle, so unlike the equal one it has to be drawn by
    // the handover itself, with no setter called afterwards.
    header->updateWithConfiguration(std::make_shared<HZCredentialRequestPaneHeaderConfiguration>("Sign In", "Try again"));
    inspector.update();
    EXPECT_TRUE(inspector.byText("Try again").exists());
}

// The header is the library's own class, drawn with the credential sheets' header: the
// configuration's parts (none where it has none), 8 points above and 16 below, and vertical
// layout priorities of 751.
TEST(CredentialRequestPaneHeader, DrawsTheSheetsHeaderWithTheConfigurationsParts) {
    const HZTarnIcon lock = HZTarnIcon::symbol("lock.fill");
    // Each row pairs a configuration with the content view it should produce. The first fills
    // icon, title and subtitle and leaves the second field empty; the other is default-made on
    // both sides, so absent parts must stay absent.
    const struct {
        std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration;
        VXTarnHeaderContentView expected;
    } cases[] = {
        {std::make_shared<HZCredentialRequestPaneHeaderConfiguration>("Sign In", "Use your key", lock), {lock, std::nullopt, "Sign In", "Use your key"}},
        {std::make_shared<HZCredentialRequestPaneHeaderConfiguration>(), {}},
    };
    for (const auto& c : cases) {
        // The cast gives null both when no header was found and when the one found is of another
        // class, so the check below covers both.
        auto header = std::dynamic_pointer_cast<VXCredentialRequestPaneHeader>(paneHeaderFoundByName(c.configuration));
        ASSERT_NE(header, nullptr) << "the class found by name is the library's header";
        // Compares shared pointers, so the model must hold this very object; an equal copy would
        // not pass.
        EXPECT_EQ(header->model()->configuration(), c.configuration);
        outside::ui::Inspector inspector(header->view());
        const auto content = inspector.byType<VXTarnHeaderContentView>();
        ASSERT_TRUE(content.exists());
        // The element keeps its view type-erased. Casting to the box of the concrete type gives
        // back the view value, which can then be compared whole with the expected one.
        auto box = std::dynamic_pointer_cast<const outside::ui::ViewBoxOf<VXTarnHeaderContentView>>(content->element->view);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->view(), c.expected);
        const auto view = inspector.byType<VXCredentialRequestPaneHeaderView>();
        ASSERT_TRUE(view.exists());
        // A priority that was never set reads as 0 and fails against 751, instead of dereferencing
        // an empty value.
        EXPECT_EQ(view.style("verticalHuggingPriority").get<double>() ? *view.style("verticalHuggingPriority").get<double>() : 0, 751);
        EXPECT_EQ(view.style("verticalCompressionResistancePriority").get<double>() ? *view.style("verticalCompressionResistancePriority").get<double>() : 0,
                  751);
        // Padding may sit on the content or on the view around it, so both modifier lists are
        // gathered before counting. Exactly one entry is allowed: 8 above and 16 below given as
        // two separate paddings would make the count 2 and stop the test before paddings[0] is
        // read.
        std::vector<outside::ui::EdgeInsets> paddings;
        for (const auto& m : content->modifiers())
            if (m.kind == outside::ui::ModKind::padding) paddings.push_back(m.as<outside::ui::EdgeInsets>());
        for (const auto& m : view->modifiers())
            if (m.kind == outside::ui::ModKind::padding) paddings.push_back(m.as<outside::ui::EdgeInsets>());
        ASSERT_EQ(paddings.size(), 1u);
        EXPECT_EQ(paddings[0].top, 8);
        EXPECT_EQ(paddings[0].bottom, 16);
    }
}

}  // namespace
