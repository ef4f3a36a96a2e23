/*
 * Sends presses and releases to a button through the inspector and records what its pressing
 * handler is told, first while the button is enabled and then while it is disabled.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pressing.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;

TEST(Pressing, ReportsPressAndReleaseFromTheControlOrAnythingInsideIt) {
    std::vector<bool> reports;
    auto enabled = std::make_shared<bool>(true);
    struct Host {
        std::vector<bool>* reports;
        std::shared_ptr<bool> enabled;
        Element body(Context&) const {
            auto* r = reports;
            return onPressingChanged(Button(Text(std::string("Hold")), [] {}), [r](bool pressed) { r->push_back(pressed); })
                .disabled(!*enabled);
        }
    };
    Inspector ui(Element(Host{&reports, enabled}));
    // The press goes in at the label and the release at the button, yet both reach the same
    // handler.
    EXPECT_TRUE(setPressing(ui.byText("Hold"), true));
    EXPECT_TRUE(setPressing(ui.byKind(Kind::button), false));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    // A disabled control cannot be pressed, but a release still reaches it.
    *enabled = false;
    // The flag is a plain shared bool, not view state, so the root is set again to have the body
    // read its new value.
    ui.graph().setRoot(Element(Host{&reports, enabled}));
    ui.update();
    EXPECT_FALSE(setPressing(ui.byText("Hold"), true));
    EXPECT_TRUE(setPressing(ui.byText("Hold"), false));
    EXPECT_EQ(reports, (std::vector<bool>{true, false, false}));
}
