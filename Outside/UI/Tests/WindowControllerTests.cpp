/*
 * Checks how a JSON description becomes live views, constraints and outlets, and which
 * descriptions are refused. The content view holds the subviews, while the lookup tables for views
 * and constraints hold weak pointers. A lookup therefore has to be locked before use, and an entry
 * expires once its object has left the window.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/WindowController.h"

namespace {

using namespace outside::ui;

// A file's buttons and constraints, and the place an active constraint to the content view
// gives its view; a view taken out of the window goes with the constraints on it.
TEST(InterfaceFile, ViewsConstraintsAndOutletsOfAFile) {
    outside::dispatch::TestScheduler scheduler;
    // In this raw string `\r` is a JSON escape, which the parser turns into a single carriage
    // return. An empty "second" names the content view.
    auto objects = InterfaceObjects::fromJSON(R"({
        "window": {"identifier": "W", "width": 200, "height": 100},
        "views": [{"class": "Button", "identifier": "a", "title": "A", "action": "a:", "frame": [0, 0, 50, 20]},
                  {"class": "Button", "identifier": "b", "title": "B", "keyEquivalent": "\r", "frame": [0, 0, 50, 20]},
                  {"class": "TextView", "identifier": "t", "frame": [0, 30, 200, 40]}],
        "constraints": [{"identifier": "c", "first": "b", "firstAttribute": "trailing", "second": "", "secondAttribute": "trailing",
                         "constant": -10, "active": true},
                        {"identifier": "d", "first": "a", "firstAttribute": "top", "second": "b", "secondAttribute": "bottom"}],
        "outlets": {"first": "a", "placing": "c"}})");
    ASSERT_TRUE(objects) << objects.error().localizedDescription();
    EXPECT_EQ(objects->windowIdentifier, "W");
    EXPECT_EQ(objects->contentView->subviews.size(), 3u);
    EXPECT_EQ(objects->outlets, (std::map<std::string, std::string>{{"first", "a"}, {"placing", "c"}}));
    auto b = std::dynamic_pointer_cast<ButtonView>(objects->views.at("b").lock());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->keyEquivalent, "\r");
    auto c = objects->constraints.at("c").lock();
    ASSERT_TRUE(c && c->active);
    EXPECT_EQ(c->constraint.firstItem, b.get());
    EXPECT_EQ(c->constraint.secondItem, objects->contentView.get());
    EXPECT_EQ(c->constraint.constant, -10);
    Inspector ui{objects->contentView->content()};
    // The carriage return on button "b" makes it answer the default action's shortcut.
    EXPECT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));

    auto a = objects->views.at("a").lock();
    a->removeFromSuperview();
    // The local strong pointer has to go first, or the view would stay alive and its table entry
    // could not expire.
    a.reset();
    EXPECT_TRUE(objects->views.at("a").expired());
    EXPECT_TRUE(objects->constraints.at("d").expired()) << "the constraint on the removed view goes with it";
    // Constraint "c" joins "b" and the content view, which both remain.
    EXPECT_FALSE(objects->constraints.at("c").expired());
}

// A file that names what it does not hold is refused.
TEST(InterfaceFile, AFileNamesOnlyItsOwnObjects) {
    // In order: not an object, an unknown class, a missing identifier, a repeated identifier, an
    // outlet to an unknown view, a constraint on an unknown view, and an unknown attribute.
    const char* refused[] = {
        "[]",
        R"({"views": [{"class": "Slider", "identifier": "a"}]})",
        R"({"views": [{"class": "Button"}]})",
        R"({"views": [{"class": "Button", "identifier": "a"}, {"class": "Button", "identifier": "a"}]})",
        R"({"views": [{"class": "Button", "identifier": "a"}], "outlets": {"agreeButton": "b"}})",
        R"({"views": [{"class": "Button", "identifier": "a"}], "constraints": [{"identifier": "c", "first": "b", "firstAttribute": "top", "second": "", "secondAttribute": "top"}]})",
        R"({"views": [{"class": "Button", "identifier": "a"}], "constraints": [{"identifier": "c", "first": "a", "firstAttribute": "middle", "second": "", "secondAttribute": "top"}]})",
    };
    for (const char* text : refused) EXPECT_FALSE(InterfaceObjects::fromJSON(text)) << text;
}

}  // namespace
