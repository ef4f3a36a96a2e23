// The search field wrapper: focus kept in step both ways, presentation, placement, enabled.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXSearchable.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// A screen that owns the search values and can focus, unfocus, hide and show the searched view.
struct Screen {
    // False gives the wrapper no focus binding at all, which is not the same as a binding that
    // holds false: body passes nullopt in its place.
    bool followsFocus = true;
    // Seeds the focused state. Button presses and field reports then move that state and leave
    // this member alone.
    bool startsFocused = false;
    bool isVisible = true;
    bool isEnabled = true;
    std::optional<std::string> prompt = std::nullopt;

    Element body(Context& cx) const {
        // These states are read before the branch on shown, so they belong to the screen and
        // outlive the searched view when Toggle removes it.
        auto shown = cx.state<bool>("shown", true);
        auto focused = cx.state<bool>("focused", startsFocused);
        auto text = cx.state<std::string>("text", "");
        Element searched;
        // The nullopt after the focus binding leaves presentation without a caller's binding,
        // which the presentation test depends on.
        if (shown.get())
            searched = VXSearchable{VStack({Button("Inside", [] {})}).accessibilityIdentifier("Content"),
                                    text.binding(),
                                    followsFocus ? std::optional(focused.binding()) : std::nullopt,
                                    std::nullopt,
                                    isVisible,
                                    isEnabled,
                                    prompt};
        // While shown is false, searched is a default Element. The label echoes the caller's side
        // of the focus, so a test can compare it with the field's side.
        return VStack({searched, Text(focused.get() ? "caller focused" : "caller not focused"),
                       Button("Focus", [focused] { focused.set(true); }),
                       Button("Unfocus", [focused] { focused.set(false); }),
                       Button("Toggle", [shown] { shown.set(!shown.get()); })});
    }
};

class VXSearchableTest : public testing::Test {
protected:
    // The design switch is a defaults key: keep it in a private home, never the user's.
    void SetUp() override { outside::xdg::setHomeOverrideForTesting(home.path()); }
    // The key goes first, while the override still points at the private home. With the order
    // swapped, the removal would be aimed at the normal home.
    void TearDown() override {
        vx_defaults()->removeObject("KRTVitrelleEnabled");
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    // A member and not a local of SetUp, so the directory still exists when TearDown runs and is
    // deleted with the fixture.
    outside::testing::TemporaryDirectory home;

    // Looks the options up afresh in the current tree. Call it again after ui.update() instead of
    // keeping the reference, and call it only while Content is on screen, since nothing here
    // checks for null.
    static const SearchOptions& field(Inspector& ui) {
        return ui.byId("Content")->modifier(ModKind::searchable)->as<SearchOptions>();
    }
    static bool fieldFocused(Inspector& ui) { return field(ui).isFocused->get(); }
    // Writes through the field's own focus binding, as a click would, then updates so that the
    // caller's label can be read straight away.
    static void userFocusesField(Inspector& ui, bool focused) {
        field(ui).isFocused->set(focused);
        ui.update();
    }
};

TEST_F(VXSearchableTest, CallerFlagAndFieldFocusFollowEachOther) {
    Inspector ui(Screen{.startsFocused = true});
    EXPECT_TRUE(fieldFocused(ui)) << "a caller focused on appearing focuses the field at once";

    ASSERT_TRUE(ui.byText("Unfocus").press());
    EXPECT_FALSE(fieldFocused(ui));
    userFocusesField(ui, true);
    EXPECT_TRUE(ui.byText("caller focused").exists());
    userFocusesField(ui, false);
    EXPECT_TRUE(ui.byText("caller not focused").exists());
    ASSERT_TRUE(ui.byText("Focus").press());
    EXPECT_TRUE(fieldFocused(ui));

    // Both sides are focused here and Toggle touches nothing but shown, so the label can change
    // only because the wrapper reports its removal.
    ASSERT_TRUE(ui.byText("Toggle").press());
    EXPECT_FALSE(ui.byId("Content").exists());
    EXPECT_TRUE(ui.byText("caller not focused").exists()) << "leaving the screen reports the field unfocused";
}

TEST_F(VXSearchableTest, WithoutAFocusBindingNothingIsReported) {
    // The caller's state starts true with no link to the field. The label still reading "caller
    // focused" at the end shows that focusing, unfocusing and removal all left it alone.
    Inspector ui(Screen{.followsFocus = false, .startsFocused = true});
    EXPECT_FALSE(fieldFocused(ui));
    userFocusesField(ui, true);
    userFocusesField(ui, false);
    ASSERT_TRUE(ui.byText("Toggle").press());
    EXPECT_TRUE(ui.byText("caller focused").exists());
}

TEST_F(VXSearchableTest, PresentationIsKeptLocallyWithoutABindingAndResetsWithTheView) {
    Inspector ui(Screen{});
    ASSERT_TRUE(field(ui).isPresented);
    EXPECT_FALSE(field(ui).isPresented->get());
    field(ui).isPresented->set(true);
    ui.update();
    EXPECT_TRUE(field(ui).isPresented->get());
    field(ui).isPresented->set(false);
    ui.update();
    EXPECT_FALSE(field(ui).isPresented->get());

    // The first press removes the view and the second makes it again. Presentation kept by the
    // wrapper goes with the old view, so true must not survive.
    field(ui).isPresented->set(true);
    ASSERT_TRUE(ui.byText("Toggle").press());
    ASSERT_TRUE(ui.byText("Toggle").press());
    EXPECT_FALSE(field(ui).isPresented->get()) << "a view made again starts dismissed";
}

TEST_F(VXSearchableTest, PlacementFollowsVisibilityDesignAndWindowWidth) {
    using W = std::optional<UserInterfaceSizeClass>;
    struct Case {
        bool visible, newDesign;
        W width;
        SearchFieldPlacement expected;
    };
    // Hidden wins over design and width: the compact row with the new design turns from
    // navigationColumn to hidden once visible is false. With the new design on, an absent width
    // counts like a regular one.
    const Case cases[] = {
        {true, false, std::nullopt, SearchFieldPlacement::navigationColumn},
        {true, false, UserInterfaceSizeClass::regular, SearchFieldPlacement::navigationColumn},
        {true, true, std::nullopt, SearchFieldPlacement::automatic},
        {true, true, UserInterfaceSizeClass::regular, SearchFieldPlacement::automatic},
        {true, true, UserInterfaceSizeClass::compact, SearchFieldPlacement::navigationColumn},
        {false, true, UserInterfaceSizeClass::compact, SearchFieldPlacement::hidden},
        {false, true, std::nullopt, SearchFieldPlacement::hidden},
        {false, false, std::nullopt, SearchFieldPlacement::hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visible << c.newDesign << (c.width ? int(*c.width) : -1));
        vx_defaults()->setBool(c.newDesign, "KRTVitrelleEnabled");
        Inspector ui(Element(Screen{.isVisible = c.visible}).environment(VXWindowHorizontalSizeClass, c.width));
        EXPECT_EQ(field(ui).placement, c.expected);
        field(ui).text.set("kept");  // a hidden field stays bound to its text
        EXPECT_EQ(field(ui).text.get(), "kept");
    }
}

TEST_F(VXSearchableTest, DisablingTurnsOffTheFieldAloneAndKeepsADisabledScreenDisabled) {
    {
        Inspector ui(Screen{.isEnabled = false});
        EXPECT_FALSE(ui.byId("Content")->isSearchFieldEnabled());
        EXPECT_TRUE(ui.byText("Inside").isEnabled());
    }
    {
        Inspector ui(Screen{});
        EXPECT_TRUE(ui.byId("Content")->isSearchFieldEnabled());
    }
    {
        // The wrapper's own flag is true here and the disabling comes from outside. The two must
        // combine so that either one turns the field off.
        Inspector ui(Element(Screen{}).disabled(true));
        EXPECT_FALSE(ui.byId("Content")->isSearchFieldEnabled());
        EXPECT_FALSE(ui.byText("Inside").isEnabled()) << "content disabled from above is not enabled again";
    }
}

TEST_F(VXSearchableTest, PromptIsShownAsItStands) {
    Inspector given(Screen{.prompt = "Search Passwords (search field prompt)"});
    EXPECT_EQ(field(given).prompt, "Search Passwords (search field prompt)");
    Inspector none(Screen{});
    EXPECT_EQ(field(none).prompt, "") << "no prompt leaves the default placeholder";
}

}  // namespace
