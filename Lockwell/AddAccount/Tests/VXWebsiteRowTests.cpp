// The website row: a field, plain text or a button that opens the site, as its list asks.
#include <gtest/gtest.h>

#include <memory>

#include "Lockwell/AddAccount/VXWebsiteRow.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {

// Both closures share ownership of the string, so the binding stays valid for as long as the row
// keeps it, and the test can read what was written through its own pointer.
Binding<std::string> boundTo(std::shared_ptr<std::string> text) {
    return Binding<std::string>([text] { return *text; }, [text](std::string value) { *text = std::move(value); });
}

TEST(WebsiteRow, EditingShowsAFieldOnlyWhereEditableAndAButtonOnlyOutsideEditing) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        bool isEditing, isEditable;
        bool field, button;
    };
    // Outside editing, isEditable makes no difference and there is a button either way. While
    // editing, it decides between the field and plain text, so the second case has neither field
    // nor button.
    for (const Case& c : {Case{true, true, true, false}, Case{true, false, false, false}, Case{false, true, false, true},
                          Case{false, false, false, true}}) {
        auto text = std::make_shared<std::string>("shop.example");
        Inspector ui(Element(VXWebsiteRow{boundTo(text), "globe", c.isEditing, c.isEditable}));
        EXPECT_EQ(bool(ui.byKind(Kind::textField)), c.field) << c.isEditing << c.isEditable;
        EXPECT_EQ(bool(ui.byKind(Kind::button)), c.button) << c.isEditing << c.isEditable;
        // Skipped where a field is expected, so the text is looked for only in the plain and
        // button forms.
        EXPECT_TRUE(c.field || ui.byText("shop.example")) << "the website is shown verbatim";
    }
}

TEST(WebsiteRow, TheFieldWritesThroughTheBinding) {
    outside::dispatch::TestScheduler scheduler;
    // Starts empty, as for a website just added, so the text checked at the end can only come from
    // typing.
    auto text = std::make_shared<std::string>();
    Inspector ui(Element(VXWebsiteRow{boundTo(text), "globe", true, true}));
    auto field = ui.byKind(Kind::textField);
    // A website is typed as it stands: nothing may correct it.
    EXPECT_EQ(field.style("autocorrectionDisabled"), AnyTag(true));
    ASSERT_TRUE(field.type("news.example"));
    EXPECT_EQ(*text, "news.example");
}

TEST(WebsiteRow, AClickOpensTheSiteOverHttpsAndCopyingTakesTheTextAsBound) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        std::string website;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"shop.example", {"https://shop.example/"}},
        {"http://old.example", {"https://http//old.example"}},  // the scheme goes in front all the same
        {"bad host", {}},
    };
    for (const auto& c : cases) {
        auto text = std::make_shared<std::string>(c.website);
        Inspector ui(Element(VXWebsiteRow{boundTo(text), "globe", false, false}));
        // The press itself has to succeed for "bad host" too: the button stays active and only the
        // opening is left out.
        ASSERT_TRUE(ui.byKind(Kind::button).press());
        EXPECT_EQ(ui.openedURLs(), c.opened) << c.website;
        ASSERT_TRUE(ui.byKind(Kind::button).performAccessibilityAction("Copy Website"));
        // What is copied is the bound text, without the scheme or closing slash that the opened
        // address has.
        EXPECT_EQ(Pasteboard::general().string(), c.website);
        // The pasteboard is shared by all passes of the loop, so a single item each time shows
        // that copying replaces what was there and does not add to it.
        ASSERT_EQ(Pasteboard::general().items().size(), 1u);
        EXPECT_FALSE(Pasteboard::general().items()[0].isSensitive);
    }
}

}  // namespace
