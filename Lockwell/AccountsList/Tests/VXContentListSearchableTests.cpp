// A list's own search text and the window's search field kept in step.
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXSearchTextSync.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

struct SearchedList {
    outside::Observable<std::string> searchText;
};

// Shows the list's own text under the modifier being tested. The text is read through observe, so
// a change made on either side appears in "ListText" as well as in the model.
struct ListView {
    std::shared_ptr<SearchedList> list;
    Element body(Context& cx) const {
        return VXContentListSearchable{binding(cx, list, &SearchedList::searchText), {}}.apply(
            cx, Text(outside::ui::observe(cx, list->searchText)).accessibilityIdentifier("ListText"));
    }
};

}  // namespace

TEST(ContentListSearchable, TheListStartsWithTheFieldsTextAndEachSideFollowsTheOther) {
    outside::dispatch::TestScheduler scheduler;
    auto field = std::make_shared<VXSearchModel>();
    field->searchText.set("bank");
    auto list = std::make_shared<SearchedList>();
    int fieldWrites = 0, listWrites = 0;
    auto countField = field->searchText.observe([&](const std::string&, const std::string&) { ++fieldWrites; });
    auto countList = list->searchText.observe([&](const std::string&, const std::string&) { ++listWrites; });

    // The field reaches the modifier only through the environment. The other test leaves this key
    // out to stand for a list with no window field.
    Inspector ui(Element(ListView{list}).environment(VXSearchModelEnvironmentKey, field));
    EXPECT_EQ(list->searchText.get(), "bank") << "a list that comes on screen starts filtered by the field";
    EXPECT_EQ(ui.byId("ListText").text(), "bank");

    field->searchText.set("mail");
    ui.update();
    EXPECT_EQ(list->searchText.get(), "mail") << "typing in the field";

    list->searchText.set("shop");
    ui.update();
    EXPECT_EQ(field->searchText.get(), "shop") << "a text given to the list shows in the field";

    // Earlier steps have already written to both sides, so writes are counted from here. Each side
    // is set once to the same text, and two updates give any echo time to show; one write each
    // means there was none.
    const int fieldBefore = fieldWrites, listBefore = listWrites;
    field->searchText.set("same");
    list->searchText.set("same");
    ui.update();
    ui.update();
    EXPECT_EQ(fieldWrites - fieldBefore, 1) << "no write bounces back";
    EXPECT_EQ(listWrites - listBefore, 1);
}

TEST(ContentListSearchable, OutsideAWindowTheListKeepsItsOwnText) {
    outside::dispatch::TestScheduler scheduler;
    auto list = std::make_shared<SearchedList>();
    // Set before the list is shown, so a modifier that treated a missing field as empty text would
    // wipe it out.
    list->searchText.set("own");
    Inspector ui(ListView{list});
    EXPECT_EQ(list->searchText.get(), "own");
    EXPECT_EQ(ui.byId("ListText").text(), "own");
}
