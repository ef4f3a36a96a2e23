/*
 * Checks that the anchor gives its content closure the same anchoring view through repeated
 * evaluations, and that a view supplied by the caller is used as it is. A small row with a tap
 * counter forces the evaluations, and each run of the closure records the view's address. The
 * tests then compare addresses, so what they prove is identity and not equal content.
 */
#include "Lockwell/GroupManagement/VXAddToContactsViewAnchor.h"

#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// A row whose state changes, so the anchor inside it is evaluated again each time.
struct CountingRow {
    // Shared with the test, which reads the addresses after the row has been handed to the
    // inspector.
    std::shared_ptr<std::vector<const VXAddToContactsAnchoringView*>> seen;
    Element body(Context& cx) const {
        auto taps = cx.state<int>("taps", 0);
        // The closure takes its own reference to the vector, so it does not depend on the row
        // object still being there when it runs.
        auto seenViews = seen;
        const int count = taps.get();
        return VStack({Element(VXAddToContactsViewAnchor{[seenViews, count](const VXAddToContactsViewAnchor::PresentAddToContactsViewProxy& proxy) {
                           seenViews->push_back(proxy.anchoringView.get());
                           return Element(Text("Ada " + std::to_string(count)));
                       }}),
                       Button("Tap", [taps] { taps.set(taps.get() + 1); }).accessibilityIdentifier("Tap")});
    }
};

TEST(AddToContactsViewAnchor, KeepsOneAnchoringViewBehindItsContentForItsLife) {
    auto seen = std::make_shared<std::vector<const VXAddToContactsAnchoringView*>>();
    Inspector ui{Element(CountingRow{seen})};
    ASSERT_TRUE(ui.byId("Tap").press());
    ASSERT_TRUE(ui.byId("Tap").press());
    EXPECT_TRUE(ui.byText("Ada 2"));
    // Three is the first evaluation plus one for each of the two taps: "Ada 0", "Ada 1", "Ada 2".
    ASSERT_GE(seen->size(), 3u) << "evaluated again with each change";
    ASSERT_NE(seen->front(), nullptr);
    for (const auto* view : *seen) EXPECT_EQ(view, seen->front());
    // Behind the content: the background of the node that shows it.
    bool behind = false;
    // The identifier may sit on the background node itself or on a node found from it, so both are
    // tried.
    for (const auto& node : ui.byText("Ada 2").slot(Slot::background))
        behind = behind || node.byId("AddToContactsAnchor:" + seen->front()->identifier()) || node.identifier() == "AddToContactsAnchor:" + seen->front()->identifier();
    EXPECT_TRUE(behind);

    // Another anchor identity has a view of its own.
    auto other = std::make_shared<std::vector<const VXAddToContactsAnchoringView*>>();
    // The first inspector is still alive here, so its view and the new one exist together and
    // cannot share an address by reuse.
    Inspector second{Element(CountingRow{other})};
    ASSERT_FALSE(other->empty());
    EXPECT_NE(other->front(), seen->front());
}

TEST(AddToContactsViewAnchor, TheProxyGivenAtCreationIsKept) {
    auto given = std::make_shared<VXAddToContactsAnchoringView>();
    const VXAddToContactsAnchoringView* received = nullptr;
    // The second argument replaces the anchor's own way of making a proxy; the content closure
    // must then be handed that very view.
    Inspector ui{Element(VXAddToContactsViewAnchor{[&](const VXAddToContactsViewAnchor::PresentAddToContactsViewProxy& proxy) {
                                                       received = proxy.anchoringView.get();
                                                       return Element(Text("Bo"));
                                                   },
                                                   [given] { return VXAddToContactsViewAnchor::PresentAddToContactsViewProxy{given}; }})};
    EXPECT_EQ(received, given.get());
}

}  // namespace
