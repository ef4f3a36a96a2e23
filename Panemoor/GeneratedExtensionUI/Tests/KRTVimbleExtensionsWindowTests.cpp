// The one kind of window of the generated extension views: a specialization per hosted view,
// each a window group of the same style that shows its view with the controller's bridge.
#include <gtest/gtest.h>

#include <type_traits>

#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsWindow.h"

namespace vimble_extensions_window_tests {

namespace ui = outside::ui;
using CreationWindow = KRTVimbleExtensionsWindow<KRTVimbleExtensionsCreationView>;
using CustomizationWindow = KRTVimbleExtensionsWindow<KRTVimbleExtensionsCustomizationView>;

static_assert(!std::is_same_v<CreationWindow, CustomizationWindow>, "one specialization per hosted view");
static_assert(std::is_base_of_v<ui::Scene, CreationWindow> && std::is_base_of_v<ui::Scene, CustomizationWindow>);
static_assert(sizeof(CreationWindow) == sizeof(ui::Scene), "no state of its own");
static_assert(!std::is_default_constructible_v<CreationWindow>, "only its own constructor makes one");

TEST(VimbleExtensionsWindow, BothKindsAreTheFloatingAssistantWindowOf440Points) {
    for (const auto& style : {CreationWindow::style(), CustomizationWindow::style()}) {
        EXPECT_EQ(style.contentSize, (std::optional<std::pair<int, int>>{{440, 440}}));
        EXPECT_EQ(style.styleMask, 0x8003u);
        EXPECT_EQ(style.backing, ui::WindowStyle::Backing::buffered);
        EXPECT_FALSE(style.defer);
        EXPECT_EQ(static_cast<int>(style.level), 3);
        EXPECT_EQ(static_cast<int>(style.titleVisibility), 1);
        EXPECT_TRUE(style.titlebarAppearsTransparent);
        EXPECT_FALSE(style.isReleasedWhenClosed);
    }
    EXPECT_EQ(CreationWindow::style(), CustomizationWindow::style());
}

TEST(VimbleExtensionsWindow, AWindowGroupTitledExtensionAssistantShowingItsPresentation) {
    std::optional<CreationWindow::Presentation> shown;
    CreationWindow window("extension-assistant", [&] { return shown; });
    EXPECT_EQ(window.kind, ui::Scene::Kind::windowGroup);
    EXPECT_EQ(window.id, "extension-assistant");
    EXPECT_EQ(window.title, "Extension Assistant");
    EXPECT_EQ(CreationWindow::localizedTitle(), "Extension Assistant");
    // Nothing to show: an empty window (a host opens one of its first group as it starts).
    ui::AppHost empty("Tests", {window});
    ASSERT_EQ(empty.windowCount(), 1u);
    EXPECT_EQ(empty.window(0).root().children().size(), 0u);
    EXPECT_EQ(empty.windowSceneTitle(0), "Extension Assistant");
    // A presentation: its view, over the bridge it was given.
    shown = CreationWindow::Presentation{KRTVimbleExtensionsCreationView{}, std::make_shared<KRTVimbleExtensionsController::Bridge>(), 1};
    ui::AppHost host("Tests", {window});
    ASSERT_EQ(host.windowCount(), 1u);
    EXPECT_TRUE(host.window(0).byId("VimbleExtensionsView"));
}

}  // namespace vimble_extensions_window_tests
