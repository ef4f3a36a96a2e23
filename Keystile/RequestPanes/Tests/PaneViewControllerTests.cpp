/*
 * Covers the request pane's view: its optional table and footer, the stacks and contexts that fill
 * its header, the spacing between sub panes, cancelling, and the buttons and interface values it
 * uses. Most tests load the view first, since the stacks, contexts and table are made then, and
 * inspect either those objects or the rendered output. The header class is bound by name and
 * shared by the whole process, so it is registered once before the tests run. The one test that
 * takes it away puts it back.
 */
#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Outside/Log/Log.h"

#include "Keystile/RequestPanes/HZCredentialRequestButton.h"
#include "Keystile/RequestPanes/HZLockwellClassBinding.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Imaging/IconService.h"
#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Keystile/RequestPanes/Tests/TestPaneHeader.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/UI/Inspector.h"

namespace pane_view_controller {

using namespace outside::ui;

// Runs while the program's static objects are initialised, before the tests. The comma expression
// calls the registration and then yields true, so the constant exists only to trigger the call.
const bool headerRegistered = (TestPaneHeader::registerForTests(), true);

// Passes true to get a table and reports a fixed row count, which is all that the height and
// elasticity checks need.
class Rows : public HZCredentialRequestPaneViewController {
public:
    explicit Rows(std::int64_t rows) : HZCredentialRequestPaneViewController(true), rows_(rows) {}
    std::int64_t numberOfTableRows() const override { return rows_; }

private:
    std::int64_t rows_;
};

// Counts the dismissals and keeps the credential state and error of the latest one, so a test can
// check both that cancelling reported once and what it reported.
struct RecordingDelegate : HZCredentialRequestPaneViewControllerDelegate {
    int dismissals = 0;
    std::optional<outside::Error> error;
    bool hadCredential = false;
    void requestPaneViewControllerDismissWithCredential(HZCredentialRequestPaneViewController&, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                        std::optional<outside::Error> e) override {
        ++dismissals;
        hadCredential = credential != nullptr;
        error = std::move(e);
    }
    void requestPaneViewControllerDidRequestCredentialForLoginChoice(HZCredentialRequestPaneViewController&, JWXLoginChoicePtr,
                                                                    std::shared_ptr<JWXLocalAuthenticationContext>, CredentialCompletion) override {}
};

TEST(PaneViewController, TableHeightAndElasticityByRows) {
    // The height grows with the rows up to 148 and then stops; four rows and ten give the same
    // height, and from there on the table scrolls. The steps are uneven, 46 to 100 to 140, so each
    // result is written out and not calculated.
    const std::tuple<std::int64_t, double, bool> cases[] = {
        {0, 6, false}, {1, 46, false}, {2, 100, false}, {3, 140, false}, {4, 148, true}, {10, 148, true},
    };
    for (const auto& [rows, height, elastic] : cases) {
        // The view is never loaded here: both answers come from the row count alone.
        Rows pane(rows);
        EXPECT_EQ(pane.tableHeight(), height) << rows;
        EXPECT_EQ(pane.hasVerticalElasticity(), elastic) << rows;
    }
}

// A pane that fills its table: a text per row, and the numbers it was asked for.
class FilledRows : public Rows {
public:
    using Rows::Rows;
    // Answers with the same count that sets the table's height, so the rows drawn and the room
    // made for them agree.
    std::int64_t tableViewNumberOfRowsInSection(const HZCredentialRequestTableView&, std::int64_t) const override { return numberOfTableRows(); }
    std::optional<Element> tableViewViewForTableColumn(const HZCredentialRequestTableView& table, const std::string& column, std::int64_t row) const override {
        asked.push_back({&table, column});
        return outside::ui::Text("row " + std::to_string(row));
    }
    // Mutable because the data method that fills it is const.
    mutable std::vector<std::pair<const HZCredentialRequestTableView*, std::string>> asked;
};

// The table is made with the view, set up in its scroll view, and its rows come from the pane
// through the table's data methods, asked with the table and its one column.
TEST(PaneViewController, TheTableStandsInItsScrollViewAndThePaneFillsIt) {
    // One case that fits without scrolling and one at the first count that scrolls.
    const std::tuple<std::int64_t, double, bool> cases[] = {{1, 46, false}, {4, 148, true}};
    for (const auto& [rows, height, elastic] : cases) {
        SCOPED_TRACE(rows);
        // Held by a shared pointer, because the table's delegate is later locked and compared with
        // the pane itself.
        auto pane = std::make_shared<FilledRows>(rows);
        EXPECT_FALSE(pane->tableView());
        pane->loadView();
        const auto scroll = pane->scrollView();
        const auto table = pane->tableView();
        ASSERT_TRUE(scroll);
        ASSERT_TRUE(table);
        EXPECT_EQ(scroll->documentView, table);
        EXPECT_FALSE(scroll->translatesAutoresizingMaskIntoConstraints);
        EXPECT_FALSE(scroll->drawsBackground);
        EXPECT_TRUE(scroll->wantsLayer);
        EXPECT_EQ(scroll->cornerRadius, 8);
        EXPECT_EQ(scroll->hasVerticalElasticity, elastic);
        // The scroll view carries the height worked out from the rows, while the table inside it
        // keeps 0.
        EXPECT_EQ(scroll->height, height);
        EXPECT_EQ(table->height, 0);
        EXPECT_EQ(table->tableColumns, (std::vector<std::string>{"column0"}));
        EXPECT_EQ(table->style, HZCredentialRequestTableView::Style::inset);
        EXPECT_EQ(table->selectionHighlightStyle, HZCredentialRequestTableView::SelectionHighlightStyle::none);
        EXPECT_FALSE(table->hasHeaderView);
        EXPECT_EQ(table->backgroundColor, Color::tertiarySystemFill());
        // The pane owns the table and the table points back weakly, so the two do not keep each
        // other alive.
        EXPECT_EQ(table->delegate.lock(), pane);

        Inspector shown(Element(HZViewControllerView{pane}));
        const auto list = shown.byId("HZCredentialRequestPane.table");
        ASSERT_TRUE(list);
        // The list's own platter is hidden and the table's fill is painted behind its rows.
        EXPECT_EQ(list.byKind(Kind::list).style("scrollContentBackground"), AnyTag(std::string("hidden")));
        const auto fill = shown.byId("HZCredentialRequestPane.tableBackground");
        ASSERT_TRUE(fill);
        // Compared with the table's own colour, so the painted fill has to follow the table. Its
        // corners match the radius of 8 on the scroll view.
        EXPECT_EQ(fill.style("fill"), AnyTag(table->backgroundColor));
        EXPECT_EQ(fill.style("cornerRadius"), AnyTag(8.0));
        // Rows count from 0, so four rows end with "row 3" and "row 4" must not be found.
        EXPECT_TRUE(shown.byText("row " + std::to_string(rows - 1)));
        EXPECT_FALSE(shown.byText("row " + std::to_string(rows)));
        // One request for each row: rendering asks once, and the lookups above do not ask again.
        ASSERT_EQ(pane->asked.size(), static_cast<std::size_t>(rows));
        EXPECT_EQ(pane->asked.front().first, table.get());
        EXPECT_EQ(pane->asked.front().second, "column0");
    }

    // The base has no rows and no view for any, and a pane without a table has neither view.
    auto base = std::make_shared<HZCredentialRequestPaneViewController>(true);
    base->loadView();
    ASSERT_TRUE(base->tableView());
    // A pane that asks for a table but overrides none of its data methods still loads, with an
    // empty table.
    EXPECT_EQ(base->tableViewNumberOfRowsInSection(*base->tableView(), 0), 0);
    EXPECT_FALSE(base->tableViewViewForTableColumn(*base->tableView(), "column0", 0));
    auto plain = std::make_shared<HZCredentialRequestPaneViewController>(false);
    plain->loadView();
    EXPECT_FALSE(plain->scrollView());
    EXPECT_FALSE(plain->tableView());
}

TEST(PaneViewController, FooterAndItsContextOnlyWithATable) {
    auto withTable = std::make_shared<Rows>(1);
    withTable->loadView();
    EXPECT_TRUE(withTable->paneFooterStackView());
    ASSERT_TRUE(withTable->footerPaneContext());
    // The footer's context leads back to the pane it belongs to, and the header's context below
    // shares the pane's own header stack, so anything added through it appears in the pane.
    EXPECT_EQ(withTable->footerPaneContext()->paneViewController(), withTable);
    EXPECT_EQ(withTable->headerPaneContext()->stackView(), withTable->paneHeaderStackView());
    EXPECT_EQ(withTable->paneHeaderStackView()->spacing, 15);
    EXPECT_EQ(withTable->paneHeaderStackView()->alignment, HZCredentialRequestStackView::Alignment::leading);
    EXPECT_EQ(withTable->paneFooterStackView()->alignment, HZCredentialRequestStackView::Alignment::centerX);
    for (const auto& stack : {withTable->paneHeaderStackView(), withTable->paneFooterStackView()}) {
        EXPECT_FALSE(stack->translatesAutoresizingMaskIntoConstraints);
        EXPECT_EQ(stack->distribution, HZCredentialRequestStackView::Distribution::fill);
    }

    auto plain = std::make_shared<HZCredentialRequestPaneViewController>(false);
    plain->loadView();
    EXPECT_FALSE(plain->paneFooterStackView());
    EXPECT_FALSE(plain->footerPaneContext());
}

TEST(PaneViewController, SubPaneSpacingAppliesOnlyInAStackAndOnlyWhenChanged) {
    // The stack is built by hand, so spacing can be checked without loading a pane's view. Its 15
    // applies wherever no custom spacing is set.
    auto stack = std::make_shared<HZCredentialRequestStackView>();
    stack->spacing = 15;
    auto pane = std::make_shared<HZCredentialRequestPaneViewController>(false);
    HZCredentialRequestPaneContext context(pane, stack);

    HZCredentialRequestSubPane zero(outside::ui::Text("a")), twelve(outside::ui::Text("b")), early(outside::ui::Text("c"));
    // A sub pane starts with 0, so passing 0 changes nothing and sets nothing in the stack. The
    // gap after it is therefore the stack's 15 and not 0.
    context.addSubPane(zero, 0);
    context.addSubPane(twelve, 12);
    early.setCustomSpacingAfter(30);  // not in a stack yet: only stored
    EXPECT_EQ(early.customSpacingAfter(), 30);
    context.addSubPane(early, 30);  // the same value: nothing set
    const auto& arranged = stack->arrangedSubviews();
    ASSERT_EQ(arranged.size(), 3u);
    EXPECT_EQ(arranged[0].customSpacingAfter, std::nullopt);
    EXPECT_EQ(stack->spacingAfter(arranged[0].identifier), 15);
    EXPECT_EQ(stack->spacingAfter(arranged[1].identifier), 12);
    // Although the sub pane itself reports 30, the stack was never told: the value was stored
    // before there was a stack and did not change on adding. The stack's 15 applies here.
    EXPECT_EQ(arranged[2].customSpacingAfter, std::nullopt);
    // A different value while in the stack does reach it, so the gap becomes 8.
    early.setCustomSpacingAfter(8);
    EXPECT_EQ(stack->spacingAfter(arranged[2].identifier), 8);

    context.addEmptyViewWithSpacing(20);
    EXPECT_EQ(stack->spacingAfter(stack->arrangedSubviews().back().identifier), 20);
}

TEST(PaneViewController, HeaderIsAddedOnceAndUpdatedInPlace) {
    auto pane = std::make_shared<HZCredentialRequestPaneViewController>(false);
    pane->loadView();
    auto& context = *pane->headerPaneContext();
    context.updateHeaderWithConfiguration(HZCredentialRequestPaneHeaderConfiguration::passkeyHeaderWithTitle("ignored", std::nullopt));  // no header yet
    EXPECT_FALSE(context.header());

    context.addHeaderWithConfiguration(HZCredentialRequestPaneHeaderConfiguration::passkeyHeaderWithTitle("Sign In", std::nullopt));
    // The cast succeeds because the class registered at start-up makes headers of this type, whose
    // stored configuration the test can read.
    auto header = std::dynamic_pointer_cast<TestPaneHeader>(context.header());
    ASSERT_TRUE(header);
    const auto& arranged = pane->paneHeaderStackView()->arrangedSubviews();
    ASSERT_EQ(arranged.size(), 1u);
    EXPECT_EQ(pane->paneHeaderStackView()->spacingAfter(arranged[0].identifier), 15);
    const auto update = HZCredentialRequestPaneHeaderConfiguration::passkeyHeaderWithTitle("Use Passkey", std::nullopt);
    context.updateHeaderWithConfiguration(update);
    // The header fetched before the update now holds the new configuration, so it was updated and
    // not replaced.
    EXPECT_EQ(header->configuration, update);
}

// Without the password manager library, or without the header class in it, the binding reports
// why at fault level and panes show without a header; the process goes on.
TEST(PaneViewController, AMissingHeaderClassIsReportedNotFatal) {
    // A reference to the binding shared by the whole process, so writing to it changes what every
    // pane finds.
    auto& site = HZCredentialRequestPaneHeaderBinding();
    // Copied before anything is changed, so the binding can be put back at the end for the other
    // tests.
    const auto kept = site;
    const auto* headerClass = kept.cachedClass;  // bound by the test header's registration
    ASSERT_NE(headerClass, nullptr);
    struct Case {
        const char* what;
        const char* libraryPath;
        std::string reported;
    };
    const Case cases[] = {
        {"library missing", "/nowhere/libLockwell.so", "/nowhere/libLockwell.so"},
        {"class missing", "libc.so.6", "Unable to find class VXCredentialRequestPaneHeader"},  // libc stands in for the library
    };
    // The class has to go from the registry as well. Otherwise the second case, whose library does
    // load, would still find it by name.
    outside::runtime::unregisterClass(HZCredentialRequestPaneContext::headerClassName);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Null handle and null class make the next header bind from the start with this case's
        // path. Without the reset, a cached class would be returned and the path would not matter.
        site = HZLockwellBindingSite{nullptr, nullptr, c.libraryPath};
        std::vector<std::string> faults;
        outside::log::setSinkForTesting([&](const outside::log::Record& r) {
            // Keeps fault records only, so other logging does not disturb the count below.
            if (r.level == outside::log::Level::Fault) faults.push_back(r.message);
        });
        auto pane = std::make_shared<HZCredentialRequestPaneViewController>(false);
        pane->loadView();
        pane->headerPaneContext()->addHeaderWithConfiguration(HZCredentialRequestPaneHeaderConfiguration::passkeyHeaderWithTitle("Sign In", std::nullopt));
        // The sink refers to a list local to this pass of the loop, so it must be removed before
        // that list goes away.
        outside::log::setSinkForTesting(nullptr);
        EXPECT_FALSE(pane->headerPaneContext()->header());
        EXPECT_TRUE(pane->paneHeaderStackView()->arrangedSubviews().empty());
        // A failed bind leaves nothing cached.
        EXPECT_EQ(site.cachedClass, nullptr);
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].find(c.reported), std::string::npos) << faults[0];
        // The message also names the operation that needed the class, which tells the reader of a
        // log where the header was lost.
        EXPECT_NE(faults[0].find("addHeaderWithConfiguration"), std::string::npos) << faults[0];
    }
    // The registry and the saved binding are both restored, because later tests expect headers to
    // appear.
    outside::runtime::registerClass(HZCredentialRequestPaneContext::headerClassName, headerClass);
    site = kept;
    EXPECT_TRUE(HZCredentialRequestPaneContext::headerClass());
}

TEST(PaneViewController, BasicPaneShowsItsHeaderAndFooter) {
    auto pane = std::make_shared<HZCredentialRequestBasicPaneViewController>(HZCredentialRequestPaneHeaderConfiguration::signInFailedErrorWithSubtitle(std::nullopt));
    pane->loadView();
    EXPECT_FALSE(pane->isTableViewRequired());
    const auto& arranged = pane->paneHeaderStackView()->arrangedSubviews();
    ASSERT_EQ(arranged.size(), 2u);
    // An explicit 0, which is not the same as an absent value: with no value the stack's own
    // spacing would apply after this entry.
    EXPECT_EQ(arranged[1].customSpacingAfter, 0);
    Inspector ui(Element(HZViewControllerView{pane}));
    EXPECT_TRUE(ui.byText("Unable to sign in"));
}

TEST(PaneViewController, EscapeCancelsWithCodeTwo) {
    auto pane = std::make_shared<Rows>(2);
    auto delegate = std::make_shared<RecordingDelegate>();
    pane->delegate = delegate;
    const auto item = pane->cancelBarButtonItem();
    // Each call makes a new item, so a caller that wants to change or compare the item has to keep
    // the one it got.
    EXPECT_NE(item, pane->cancelBarButtonItem());
    EXPECT_EQ(item->title(), "Cancel");
    // The item's button is rendered by itself, and the key shortcut then has to find its way from
    // that button to the pane's delegate.
    Inspector ui(Element(HZBarButtonView{item->button()}));
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::cancelAction()));
    EXPECT_EQ(delegate->dismissals, 1);
    // Cancelling passes a null credential together with an error, and the delegate can tell it
    // apart from other failures by domain and code.
    EXPECT_FALSE(delegate->hadCredential);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->domain, JWXAuthorizationErrorDomain);
    EXPECT_EQ(delegate->error->code, 2);

    // Without a delegate the pane still shows and cancelling reports to nobody.
    pane->delegate.reset();
    pane->viewWillAppear();
    pane->cancel();
    // The count is still 1: with the delegate gone, cancelling neither reaches the old one nor
    // fails.
    EXPECT_EQ(delegate->dismissals, 1);
}

TEST(PaneViewController, ButtonsAndInterfaceValues) {
    auto button = std::make_shared<HZCredentialRequestButtonContinue>();
    EXPECT_EQ(button->keyEquivalent.get(), KeyboardShortcut::defaultAction());
    EXPECT_EQ(button->controlSize, HZCredentialRequestButton::largeControlSize);
    EXPECT_EQ(button->borderShape, HZPushButton::roundedBorderShape);
    EXPECT_EQ(button->buttonType, HZCredentialRequestButton::ButtonType::momentaryPushIn);
    EXPECT_EQ(button->font, Font{});
    EXPECT_FALSE(button->showsImage);
    EXPECT_TRUE(button->truncatesTail);
    EXPECT_TRUE(button->sizesToFit);
    int first = 0, second = 0;
    button->addTarget([&] { ++first; });
    // A second target replaces the first. The key press below therefore runs only the later
    // action, leaving the counts at 0 and 1.
    button->addTarget([&] { ++second; });
    button->setButtonText("Continue");
    Inspector ui(Element(HZPushButtonView{button}));
    ASSERT_TRUE(ui.byText("Continue"));
    // The button is triggered through its default key equivalent and not by a press, which checks
    // that the shortcut is attached to the rendered button.
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // The secondary button is a type of its own: bordered, tinted in the accent colour.
    int secondaryPresses = 0;
    std::shared_ptr<HZCredentialRequestSecondaryButton> secondary =
        HZCredentialRequestSecondaryButton::buttonWithTitle("Use Another", [&] { ++secondaryPresses; });
    EXPECT_EQ(secondary->buttonText(), "Use Another");
    EXPECT_EQ(secondary->borderShape, HZPushButton::roundedBorderShape);
    EXPECT_TRUE(secondary->isTintedWithAccentColor);
    Inspector secondaryShown(Element(HZPushButtonView{secondary}));
    ASSERT_TRUE(secondaryShown.byText("Use Another").press());
    EXPECT_EQ(secondaryPresses, 1);

    // One pixel of the main screen; one point without a main screen (or with a factor that is not positive).
    const std::pair<std::optional<double>, double> widths[] = {{2, 0.5}, {3, 1.0 / 3}, {1, 1}, {0, 1}, {-1, 1}, {std::nullopt, 1}};
    for (const auto& [scale, width] : widths) {
        // The scale is a setting of the whole process. The width is 1 divided by it, so 2 gives
        // 0.5 and 3 gives a third; 0, -1 and no value all give 1, which also avoids dividing by
        // zero.
        outside::imaging::setMainScreenBackingScaleFactor(scale);
        EXPECT_EQ(HZViewServiceInterfaceUtilities::iconBorderWidth(), width);
    }
    // Cleared again, so the last factor tried does not carry over into other tests.
    outside::imaging::setMainScreenBackingScaleFactor(std::nullopt);
    EXPECT_EQ(HZViewServiceInterfaceUtilities::iconBorderColor(), outside::ui::Color::separator());
    EXPECT_EQ(HZViewServiceInterfaceUtilities::headerMessageColor(), outside::ui::Color{outside::ui::Color::Kind::gray});
    EXPECT_NE(HZViewServiceInterfaceUtilities::cellIconTintColor(), HZViewServiceInterfaceUtilities::headerMessageColor());
    EXPECT_EQ(HZViewServiceInterfaceUtilities::cellIconPasskeySymbolConfiguration(),
              (HZSymbolImageConfiguration{26, outside::ui::Font::Weight::regular}));
    // Only the order of the two radii is fixed here, not their values, so either can be adjusted
    // as long as the icon stays rounder than its badge.
    EXPECT_GT(HZViewServiceInterfaceUtilities::headerIconCornerRadius(), HZViewServiceInterfaceUtilities::headerBadgeIconCornerRadius());
    EXPECT_EQ(HZViewServiceInterfaceUtilities::headerSmallBadgeIconCornerRadius(), HZViewServiceInterfaceUtilities::headerBadgeIconCornerRadius());
}

}  // namespace pane_view_controller
