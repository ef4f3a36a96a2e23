// One row of an account's history: which entries expand, what the expanded part shows and
// copies, and the date text of every history row.
#include <gtest/gtest.h>

#include "Lockwell/CombinedAccountDetails/VXAccountHistoryItemView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {

// A fixed present moment, handed to the entries and to the date function, so that ages do not
// depend on when the tests run.
const outside::Date kHistoryItemNow = outside::Date::fromUnixSeconds(1'800'000'000);

// An entry that is an event but carries no password.
class HistoryMovedToGroupEvent final : public VXAccountHistoryEvent {
public:
    std::string title() const override { return "Moved to Family"; }
    // A constant text, so this entry has no date that could age.
    std::optional<std::string> subtitle() const override { return "2 days ago"; }
    std::string systemImageName() const override { return "person.2.fill"; }
    Color tintColor() const override { return Color::blue(); }
};

// An entry dated one hour (3600 seconds) before the fixed moment. An empty string is a valid
// argument and stands for a removed password.
std::shared_ptr<const VXAccountHistoryEvent> savedHistoryEntry(const char* password) {
    return std::make_shared<VXSavedAccountPasswordHistoryEvent>(KRTSavedAccountPasswordHistoryItem{kHistoryItemNow.addingSeconds(-3600), password, KRTSavedAccountSidecarHistoryItemTypePasswordChanged}, kHistoryItemNow);
}

std::shared_ptr<const VXAccountHistoryEvent> generatedHistoryEntry(const char* password) {
    // The record is dated ten minutes (600 seconds) before the fixed moment, and the event is then
    // built from the dereferenced record.
    auto record = KRTGeneratedPassword::make({.password = password, .generationDate = kHistoryItemNow.addingSeconds(-600)});
    return std::make_shared<VXGeneratedPasswordHistoryEvent>(*record, kHistoryItemNow);
}

class AccountHistoryItemViewTest : public ::testing::Test {
protected:
    // The general pasteboard is shared by the whole process. Clearing it before and after each
    // test keeps a copied password from satisfying, or leaking into, another test.
    AccountHistoryItemViewTest() { Pasteboard::general().clearContents(); }
    ~AccountHistoryItemViewTest() override { Pasteboard::general().clearContents(); }
    outside::dispatch::TestScheduler scheduler;
};

}  // namespace

// Takes each entry as far as it goes: no row ends the case at once, a row that cannot expand ends
// it after the label checks, and the rest are opened, inspected and closed again.
TEST_F(AccountHistoryItemViewTest, OnlyAnEntryWithAPasswordExpandsAndOnlyAGeneratedOneCarriesTheNote) {
    struct Case {
        const char* name;
        std::shared_ptr<const VXAccountHistoryEvent> item;
        bool row, expands, note;
    };
    // The flags say whether a row is drawn, whether it can expand, and whether the note appears.
    // The first and third cases use the same event type and differ only in the password, so the
    // type alone does not make a row expandable.
    const Case cases[] = {
        {"changed password", savedHistoryEntry("hunter2-new"), true, true, false},
        {"generated password", generatedHistoryEntry("Vaq-7kd-Lpw3"), true, true, true},
        {"password removed (empty)", savedHistoryEntry(""), true, false, false},
        {"an event without a password", std::make_shared<HistoryMovedToGroupEvent>(), true, false, false},
        {"no event at all", nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(VXAccountHistoryItemView{"shop.example", c.item});
        ASSERT_EQ(ui.byId("AccountHistoryItem").exists(), c.row);
        // The null entry has to stop here, because the lines below dereference c.item.
        if (!c.row) continue;
        // The row separator and the title's guide must name the same alignment, so that the
        // separator starts where the title does.
        EXPECT_EQ(ui.byId("AccountHistoryItem").style("listRowSeparatorLeading"), AnyTag(VXHistoryItemLabelLeading::horizontalAlignment()));
        EXPECT_EQ(ui.byId("HistoryItemTitle").text(), c.item->title());
        const AnyTag guide = ui.byId("HistoryItemTitle").style("horizontalAlignmentGuide");
        ASSERT_TRUE(guide.get<HorizontalAlignmentGuide>());
        EXPECT_EQ(guide.get<HorizontalAlignmentGuide>()->alignment, VXHistoryItemLabelLeading::horizontalAlignment());
        EXPECT_EQ(ui.byId("HistoryItemIcon").symbol(), c.item->systemImageName());
        EXPECT_TRUE(ui.byKind(Kind::timeline).exists()) << "the label redraws itself to age its date";
        NodeRef toggle = ui.byId("DisclosureButton");
        ASSERT_EQ(toggle.exists(), c.expands);
        if (!c.expands) continue;
        EXPECT_EQ(ui.byId("DisclosureMark").symbol(), "chevron.forward.circle");
        EXPECT_FALSE(ui.byId("HistoryItemPassword").exists()) << "collapsed";
        ASSERT_TRUE(toggle.press());
        EXPECT_EQ(ui.byId("DisclosureMark").symbol(), "chevron.down.circle");
        EXPECT_EQ(ui.byId("DisclosureMark").text(), "Hide");
        // The cast is dereferenced without a check. That holds because only the two password
        // events are marked as expanding, and other cases have already left the loop.
        EXPECT_TRUE(ui.byId("HistoryItemPassword").byText(std::dynamic_pointer_cast<const VXAccountHistoryPasswordEvent>(c.item)->password()).exists());
        NodeRef note = ui.byId("GeneratedPasswordNote");
        ASSERT_EQ(note.exists(), c.note);
        // A missing note is right for a changed password, and the assertion above has already
        // matched its absence to the case, so the text is compared only when there is one.
        if (note) EXPECT_EQ(note.text(), "This strong password was created at “shop.example” but may not have been submitted.");
        ASSERT_TRUE(ui.byId("DisclosureButton").press());
        EXPECT_FALSE(ui.byId("HistoryItemPassword").exists());
        EXPECT_EQ(ui.byId("DisclosureMark").text(), "Show");
    }
}

TEST_F(AccountHistoryItemViewTest, TheContextMenuAndTheAccessibilityActionCopyThePasswordAsSensitive) {
    for (const bool throughAccessibility : {false, true}) {
        SCOPED_TRACE(throughAccessibility);
        // Cleared in each round as well, otherwise the accessibility round could pass on what the
        // context menu round had copied.
        Pasteboard::general().clearContents();
        Inspector ui(VXAccountHistoryItemView{"shop.example", savedHistoryEntry("hunter2-new")});
        // The password row exists only while the entry is expanded, so it has to be opened before
        // either way of copying can be tried.
        ASSERT_TRUE(ui.byId("DisclosureButton").press());
        NodeRef row = ui.byId("HistoryItemPassword");
        if (throughAccessibility) {
            ASSERT_TRUE(row.performAccessibilityAction("Copy Password"));
        } else {
            const auto menu = row.contextMenu();
            ASSERT_EQ(menu.size(), 1u);
            EXPECT_EQ(menu[0].symbol(), "doc.on.doc");
            ASSERT_TRUE(menu[0].press());
        }
        EXPECT_EQ(Pasteboard::general().string(), std::optional<std::string>("hunter2-new"));
        // Stops the test before the first item is indexed, which would be undefined on an empty
        // list.
        ASSERT_FALSE(Pasteboard::general().items().empty());
        EXPECT_TRUE(Pasteboard::general().items()[0].isSensitive);
    }
}

TEST(HistoryItemDateText, WithinTheLastMinuteOrAheadOfTheClockJustNowElseTheNumericDistance) {
    // Offsets are seconds from the fixed moment, negative for the past. An entry 59 seconds old is
    // still "Just Now", one of 61 seconds is "1 minute ago", and -2 * 86400 is 172800 seconds
    // back, hence "2 days ago".
    const struct {
        double offset;
        const char* text;
    } cases[] = {
        {-30, "Just Now"},
        {-59, "Just Now"},
        {+10, "Just Now"},  // a clock that is behind the entry's
        {-61, "1 minute ago"},
        {-2 * 86400, "2 days ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringUsingHistoryItemAutoFillViewHostingFormat(kHistoryItemNow.addingSeconds(c.offset), kHistoryItemNow), c.text) << c.offset;
}
