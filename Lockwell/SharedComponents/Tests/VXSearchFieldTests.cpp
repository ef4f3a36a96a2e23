#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Lockwell/SharedComponents/VXSearchField.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

TEST(SearchField, TypingWritesEveryChangeAndOutsideTextReplacesTheField) {
    auto text = std::make_shared<std::string>("a");
    std::vector<std::string> written;
    Binding<std::string> binding([text] { return *text; },
                                 [text, &written](std::string value) {
                                     written.push_back(value);
                                     *text = std::move(value);
                                 });
    Inspector ui(Element(VXSearchField{binding}));
    auto field = ui.byId("VXSearchField");
    ASSERT_TRUE(field.exists());
    EXPECT_EQ(field.fieldValue(), "a");
    ASSERT_TRUE(field.style("searchField").get<bool>());
    EXPECT_TRUE(*field.style("searchField").get<bool>());

    ASSERT_TRUE(field.type("ab"));
    ASSERT_TRUE(ui.byId("VXSearchField").type("abc"));
    EXPECT_EQ(written, (std::vector<std::string>{"ab", "abc"}));

    *text = "mail";  // the embedding view changes its text
    ui.update();
    EXPECT_EQ(ui.byId("VXSearchField").fieldValue(), "mail");
    EXPECT_EQ(written.size(), 2u);  // not reported back as typed
}
