// The example of how a view is written with this layer (the same code is quoted in the
// architecture notes), kept here so that it stays true.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/UI.h"

using namespace outside;
using namespace outside::ui;

namespace {

// An environment value of the app's own, with its default.
const EnvironmentKey<bool> labeledContentShowsValueOnly{"labeledContentShowsValueOnly", false};

// A labelled value that hides a secret until the pointer rests on it and copies on request.
struct FieldRow {
    std::string label;
    std::string value;
    bool isSensitive = false;
    bool operator==(const FieldRow&) const = default;  // an equal row is not evaluated again

    Element body(Context& cx) const {
        auto hovering = cx.state<bool>("hovering", false);  // lives as long as the row's identity
        const bool valueOnly = cx.environment(labeledContentShowsValueOnly);
        const bool inClear = !isSensitive || hovering.get();
        auto copy = [v = value] { Pasteboard::general().setString(v, /*isSensitive=*/true, std::chrono::seconds(60)); };

        Element shown = Text(inClear ? value : std::string("••••••••"))
                            .lineLimit(inClear ? std::nullopt : std::optional<int>(1))
                            .foregroundStyle(Color::secondary())
                            .onHover([hovering](bool inside) { hovering.set(inside); })
                            .contextMenu({Button(Label("Copy", "doc.on.doc"), copy)});
        return (valueOnly ? shown : LabeledContent(Text(label), shown)).accessibilityAction("Copy", copy);
    }
};

TEST(ExampleView, FieldRowAsTheNotesShowIt) {
    dispatch::TestScheduler scheduler;
    Inspector ui(Element(FieldRow{"Password", "hunter2", true}).accessibilityIdentifier("PasswordField"));
    EXPECT_TRUE(ui.byText("Password").exists());
    ASSERT_TRUE(ui.byText("••••••••").hover(true));
    EXPECT_TRUE(ui.byText("hunter2").exists());
    ASSERT_TRUE(ui.byText("hunter2").contextMenu().at(0).press());
    EXPECT_EQ(Pasteboard::general().string(), "hunter2");
    scheduler.advance(std::chrono::seconds(60));
    EXPECT_EQ(Pasteboard::general().string(), std::nullopt);

    Inspector valueOnly(Element(FieldRow{"User Name", "ann", false}).environment(labeledContentShowsValueOnly, true));
    EXPECT_FALSE(valueOnly.byText("User Name").exists());
    EXPECT_TRUE(valueOnly.byText("ann").exists());
}

}  // namespace
