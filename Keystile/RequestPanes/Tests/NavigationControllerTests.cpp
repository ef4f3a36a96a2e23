/*
 * Drives a navigation controller through pushes, pops and whole-stack changes, and reads the
 * outcome from its bar models, its constraint lists and an Inspector over the rendered elements.
 * Small pages, panes and delegates supply the stack's contents and record or receive what the
 * controller and container pass on. Bar contents are rendered afresh for each check, so a check
 * sees the stack as it is at that moment. The layout test compares constraints by the addresses of
 * the views they join, and the last test follows one pane delegate as the top page changes.
 */
#include "Keystile/RequestPanes/HZNavigationController.h"

#include <gtest/gtest.h>

#include <limits>

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/UI/Inspector.h"

namespace navigation_controller {

using namespace outside::ui;

// Draws its name as its only text, so a test can tell from the rendered output which page is
// shown. The name is not a title: the bar stays without one until the page's title or its
// navigation item's title is set.
struct Page : HZViewController {
    explicit Page(std::string name) : name(std::move(name)) {}
    std::string name;
    Element body(Context&) const override { return outside::ui::Text(name); }
};

// Passes false for the table, so this pane has no scroll view, table or footer. The delegate test
// needs only a page that can hold a pane delegate.
struct Pane : HZCredentialRequestPaneViewController {
    Pane() : HZCredentialRequestPaneViewController(false) {}
};

// Both operations do nothing, because only the identity of this object matters: the test compares
// it with what each pane's delegate pointer locks to.
struct Delegate : HZCredentialRequestPaneViewControllerDelegate {
    void requestPaneViewControllerDismissWithCredential(HZCredentialRequestPaneViewController&, std::shared_ptr<const JWXCredentialProtocol>,
                                                        std::optional<outside::Error>) override {}
    void requestPaneViewControllerDidRequestCredentialForLoginChoice(HZCredentialRequestPaneViewController&, JWXLoginChoicePtr,
                                                                    std::shared_ptr<JWXLocalAuthenticationContext>, CredentialCompletion) override {}
};

struct Recorder : HZNavigationControllerDelegate {
    std::vector<std::pair<std::shared_ptr<HZViewController>, std::shared_ptr<HZViewController>>> shown;  // (top then, shown)
    void navigationControllerWillShowViewController(HZNavigationController& navigation, const std::shared_ptr<HZViewController>& page, bool) override {
        // The top page is read during the call, so each pair shows whether the notice came before
        // the stack changed. The pairs also keep their pages alive for later comparison.
        shown.emplace_back(navigation.topViewController(), page);
    }
};

// Renders the top bar and lists what it holds, with the back marker first and then the title. A
// missing part adds no entry, so a second page titled "Own title" gives {"<back>", "Own title"},
// and an empty result means neither part is there.
std::vector<std::string> topBarTexts(const std::shared_ptr<HZNavigationController>& navigation) {
    Inspector ui(Element(HZNavigationBar{navigation->topNavigationBarView()}));
    std::vector<std::string> texts;
    if (ui.byId("HZNavigationController.back")) texts.push_back("<back>");
    if (auto title = ui.byId("HZNavigationController.title")) texts.push_back(title.text());
    return texts;
}

TEST(NavigationController, PushPopAndTheBackButton) {
    auto root = std::make_shared<Page>("root");
    // This title goes on the navigation item, while the second page below sets its own title
    // member; the bar has to take either.
    root->hz_navigationItem()->title = "Sign In";
    auto navigation = HZNavigationController::make(root);
    auto recorder = std::make_shared<Recorder>();
    // The recorder is attached only after the root is in place, so the single entry expected
    // further down belongs to the push alone.
    navigation->delegate = recorder;
    EXPECT_EQ(topBarTexts(navigation), (std::vector<std::string>{"Sign In"}));
    // Popping never removes the last page: the call returns null and the root stays on top.
    // Callers can therefore use a null result as the sign that nothing more can be popped.
    EXPECT_EQ(navigation->popViewControllerAnimated(true), nullptr);
    EXPECT_EQ(navigation->topViewController(), root);

    auto second = std::make_shared<Page>("second");
    second->title = "Own title";
    navigation->pushViewController(second, true);
    // A fatal check, because the next line indexes the first entry and must not do so on an empty
    // list.
    ASSERT_EQ(recorder->shown.size(), 1u);
    // The root is still the top page when the delegate hears of the second one, so a delegate can
    // use the top page to reach the one about to be covered.
    EXPECT_EQ(recorder->shown[0], std::make_pair(std::shared_ptr<HZViewController>(root), std::shared_ptr<HZViewController>(second)));
    EXPECT_EQ(topBarTexts(navigation), (std::vector<std::string>{"<back>", "Own title"}));
    // Rendering the controller as a page draws just the top of the stack; the covered root is not
    // in the output at all.
    Inspector page(Element(HZViewControllerView{navigation}));
    EXPECT_TRUE(page.byText("second"));
    EXPECT_FALSE(page.byText("root"));

    // The back button goes back one level.
    Inspector bar(Element(HZNavigationBar{navigation->topNavigationBarView()}));
    // Pressing runs the button's own action, so this checks the wiring from the bar to the pop and
    // not merely that a button is drawn.
    ASSERT_TRUE(bar.byId("HZNavigationController.back").press());
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_EQ(topBarTexts(navigation), (std::vector<std::string>{"Sign In"}));
    // The stack never became empty here, so the padding keeps its fixed height.
    EXPECT_FALSE(navigation->isPaddingFlexible());
}

TEST(NavigationController, TheBackButtonIsABackwardChevronNamedGoBack) {
    auto navigation = HZNavigationController::make(std::make_shared<Page>("root"));
    auto second = std::make_shared<Page>("second");
    second->title = "Second";
    navigation->pushViewController(second, false);
    Inspector bar(Element(HZNavigationBar{navigation->topNavigationBarView()}));
    auto back = bar.byId("HZNavigationController.back");
    ASSERT_TRUE(back);
    EXPECT_EQ(back.kind(), Kind::button);
    EXPECT_EQ(back.symbol(), "chevron.backward");
    EXPECT_EQ(back.accessibilityLabel(), "Go back");
    EXPECT_EQ(back.text(), "");  // image only
    EXPECT_EQ(navigation->backButton()->borderShape, HZPushButton::circularBorderShape);
    EXPECT_EQ(navigation->backButton()->controlSize, 2);
    // Tinted in the label colour, the symbol at the first title style's size, small, on glass.
    EXPECT_EQ(back.style("buttonStyle").get<std::string>() ? *back.style("buttonStyle").get<std::string>() : "", "glass");
    auto image = back.byKind(Kind::image);
    // The arrow calls below reach through the found image, so its presence has to be settled
    // first; the same goes for the font.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->foreground(), outside::ui::Color::primary());
    ASSERT_TRUE(image->font());
    EXPECT_EQ(image->font()->style, outside::ui::Font::Style::title);
    EXPECT_EQ(image.style("imageScale").get<std::string>() ? *image.style("imageScale").get<std::string>() : "", "small");
    // The title keeps its height: its vertical compression resistance is required.
    auto title = bar.byId("HZNavigationController.title");
    ASSERT_TRUE(title);
    // The style comes back as a pointer, which is tested before it is read, so a missing style
    // fails the test and does not crash it.
    const double* resistance = title.style("verticalCompressionResistancePriority").get<double>();
    ASSERT_TRUE(resistance);
    EXPECT_EQ(*resistance, 1000);
}

// A plain push button keeps the bordered push bezel and its own colours.
TEST(NavigationController, OnlyAGlassBezelledButtonIsDrawnOnGlass) {
    auto plain = std::make_shared<HZPushButton>();
    plain->symbolName = "xmark";
    Inspector ui((Element(HZBarButtonView{plain})));
    auto button = ui.byKind(Kind::button);
    EXPECT_EQ(button.style("buttonStyle").get<std::string>() ? *button.style("buttonStyle").get<std::string>() : "", "bordered");
    // No foreground and no image scale are set on the plain button's symbol, so the tint and the
    // small scale seen on the back button belong to that button and not to bar buttons in general.
    EXPECT_FALSE(button.byKind(Kind::image)->foreground());
    EXPECT_FALSE(button.byKind(Kind::image).style("imageScale").get<std::string>());
}

TEST(NavigationController, TitleViewAndBottomBarItems) {
    auto root = std::make_shared<Page>("root");
    auto navigation = HZNavigationController::make(root);
    // The page is named "root" but has no title, and the name must not leak into the bar.
    EXPECT_TRUE(topBarTexts(navigation).empty());  // no title, no back button
    EXPECT_TRUE(navigation->topNavigationBarView()->leadingViews().empty());

    root->title = "Sign In";
    // The element carries its own identifier so it can be told apart from the controller's title
    // text.
    auto custom = std::make_shared<const Element>(outside::ui::Text("custom").accessibilityIdentifier("custom"));
    navigation->setCustomTitleView(custom);
    Inspector bar(Element(HZNavigationBar{navigation->topNavigationBarView()}));
    EXPECT_TRUE(bar.byId("custom"));
    // The page does have a title by now, so this shows that a custom view takes the title's place
    // and does not stand beside it.
    EXPECT_FALSE(bar.byId("HZNavigationController.title"));
    // Setting the very same element again must leave the revision alone, so that observers of the
    // bar are not told of a change that did not happen.
    const auto revision = navigation->topNavigationBarView()->revision.get();
    navigation->setCustomTitleView(custom);
    EXPECT_EQ(navigation->topNavigationBarView()->revision.get(), revision);
    // Null removes the custom view, and the top page's title comes back without being set again.
    navigation->setCustomTitleView(nullptr);
    EXPECT_EQ(topBarTexts(navigation), (std::vector<std::string>{"Sign In"}));

    auto withItems = std::make_shared<Page>("items");
    // A page's left and right items land in the bottom bar, as its leading and trailing views; one
    // left and two right items give sizes 1 and 2.
    withItems->hz_navigationItem()->leftBarButtonItems = {std::make_shared<HZBarButtonItem>("Other", 0, [] {})};
    withItems->hz_navigationItem()->rightBarButtonItems = {std::make_shared<HZBarButtonItem>("Cancel", 0, [] {}),
                                                           std::make_shared<HZBarButtonItem>("Continue", 0, [] {})};
    navigation->pushViewController(withItems, false);
    EXPECT_EQ(navigation->bottomNavigationBarView()->leadingViews().size(), 1u);
    EXPECT_EQ(navigation->bottomNavigationBarView()->trailingViews().size(), 2u);
    // The bottom bar follows the top page. A page without items must empty both sides, or the
    // buttons of the covered page would still be there to press.
    navigation->pushViewController(std::make_shared<Page>("plain"), false);
    EXPECT_TRUE(navigation->bottomNavigationBarView()->leadingViews().empty());
    EXPECT_TRUE(navigation->bottomNavigationBarView()->trailingViews().empty());
}

TEST(NavigationController, PaddingBecomesFlexibleOnlyFromAnEmptyShownStack) {
    auto navigation = HZNavigationController::make(std::make_shared<Page>("root"));
    for (int i = 0; i < 3; ++i) navigation->pushViewController(std::make_shared<Page>("p"), false);
    // Root plus three pages make four. Three pops return a page and the fourth returns null, which
    // ends the loop with the root left.
    while (navigation->popViewControllerAnimated(false)) {}
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(navigation->isPaddingFlexible());

    // Replacing the whole stack can leave it empty, which popping cannot.
    navigation->setViewControllers({}, false);
    EXPECT_EQ(navigation->topViewController(), nullptr);
    // Emptying the stack does not change the padding by itself; the next push onto the empty,
    // already shown stack does.
    EXPECT_FALSE(navigation->isPaddingFlexible());
    navigation->pushViewController(std::make_shared<Page>("again"), false);
    EXPECT_TRUE(navigation->isPaddingFlexible());

    // Made empty, the first page is shown before any bar exists: nothing to make flexible.
    auto empty = HZNavigationController::make(nullptr);
    // This controller started with a null root, so its first push also meets an empty stack, yet
    // the padding must stay fixed.
    empty->pushViewController(std::make_shared<Page>("first"), false);
    EXPECT_FALSE(empty->isPaddingFlexible());
}

// The layout is kept as its constraints: twelve made together with the view, the padding's
// upper bound waiting inactive, and the top page pinned to the content view on all four edges.
TEST(NavigationController, TheLayoutIsTwelveConstraintsAndTheTopPageIsPinnedToTheContentView) {
    using A = LayoutAttribute;
    using R = LayoutRelation;
    auto root = std::make_shared<Page>("root");
    auto navigation = HZNavigationController::make(root);
    ASSERT_TRUE(navigation->isViewLoaded());
    // Constraints name their views by address, so the raw pointers are taken once here. The
    // controller owns the views and outlives every comparison.
    const void* view = navigation->view().get();
    const void* stack = navigation->stackView().get();
    const void* content = navigation->navigationContentView().get();
    const void* padding = navigation->paddingView().get();
    const void* top = navigation->topNavigationBarView().get();
    const void* bottom = navigation->bottomNavigationBarView().get();
    // Only the content view and the padding are arranged by the stack, in this order. The two bars
    // are held by constraints to the stack's edges instead.
    EXPECT_EQ(navigation->stackView()->arrangedSubviews(),
              (std::vector<std::shared_ptr<HZNavigationController::LayoutView>>{navigation->navigationContentView(), navigation->paddingView()}));
    // The comparison depends on order as well as content. The last number is the constant: the
    // bottom bar's 10 and -10 set it in by 10 at each side, so it is 20 narrower than the stack.
    EXPECT_EQ(navigation->layoutConstraints(), (std::vector<LayoutConstraint>{
                                                   {padding, A::height, R::equal, nullptr, A::height, 1, 0},
                                                   {stack, A::top, R::equal, view, A::top, 1, 0},
                                                   {stack, A::trailing, R::equal, view, A::trailing, 1, 0},
                                                   {stack, A::leading, R::equal, view, A::leading, 1, 0},
                                                   {stack, A::bottom, R::equal, view, A::bottom, 1, -9},
                                                   {content, A::leading, R::equal, stack, A::leading, 1, 0},
                                                   {content, A::trailing, R::equal, stack, A::trailing, 1, 0},
                                                   {top, A::leading, R::equal, stack, A::leading, 1, 0},
                                                   {top, A::trailing, R::equal, stack, A::trailing, 1, 0},
                                                   {bottom, A::leading, R::equal, stack, A::leading, 1, 10},
                                                   {bottom, A::trailing, R::equal, stack, A::trailing, 1, -10},
                                                   {top, A::height, R::greaterThanOrEqual, nullptr, A::height, 1, 25},
                                               }));
    // With the equal constraint active and its constant 0, the padding takes no room; the upper
    // bound exists from the start but has no effect yet.
    EXPECT_TRUE(navigation->isPaddingHeightEqualConstraintActive());
    EXPECT_FALSE(navigation->isPaddingHeightLessThanOrEqualConstraintActive());
    EXPECT_EQ(navigation->paddingHeightLessThanOrEqualConstraint(), (LayoutConstraint{padding, A::height, R::lessThanOrEqual, nullptr, A::height, 1, 0}));
    EXPECT_EQ(navigation->contentConstraints(), hz_constraintsMatchingFrameOfView(root.get(), content));

    auto next = std::make_shared<Page>("next");
    navigation->pushViewController(next, false);
    // The pins have to move with the top page. Left on the covered page, they would position a
    // view that is no longer shown.
    EXPECT_EQ(navigation->contentConstraints(), hz_constraintsMatchingFrameOfView(next.get(), content));
    navigation->setViewControllers({}, false);
    EXPECT_TRUE(navigation->contentConstraints().empty());
    navigation->pushViewController(root, false);
    // The equal constraint and the upper bound trade places. The bound's constant also goes from 0
    // to the largest double, since an upper bound of 0 would still hold the padding closed.
    EXPECT_FALSE(navigation->isPaddingHeightEqualConstraintActive());
    EXPECT_TRUE(navigation->isPaddingHeightLessThanOrEqualConstraintActive());
    EXPECT_EQ(navigation->paddingHeightLessThanOrEqualConstraint().constant, std::numeric_limits<double>::max());
    EXPECT_EQ(navigation->contentConstraints(), hz_constraintsMatchingFrameOfView(root.get(), content));
}

// The delegate's operation is optional: one that does not take it changes nothing.
TEST(NavigationController, ADelegateNeedNotTakeTheWillShowOperation) {
    // Overrides nothing and still compiles, so the base class has to supply a body for the
    // operation.
    struct Quiet : HZNavigationControllerDelegate {};
    auto quiet = std::make_shared<Quiet>();
    auto navigation = HZNavigationController::make(std::make_shared<Page>("root"));
    navigation->delegate = quiet;
    navigation->pushViewController(std::make_shared<Page>("second"), true);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

// The container is a page of its own that shows nothing itself; whoever shows it embeds its root.
TEST(NavigationController, TheContainerIsAPageThatShowsNothingItself) {
    auto root = HZNavigationController::make(std::make_shared<Page>("root"));
    auto container = std::make_shared<HZCredentialRequestContainerViewController>(root);
    std::shared_ptr<HZViewController> page = container;
    EXPECT_EQ(container->rootViewController(), root);
    // Only the container is rendered here. Finding no "root" text shows that it does not draw its
    // root by itself, although it holds it.
    Inspector ui(Element(HZViewControllerView{page}));
    EXPECT_FALSE(ui.byText("root"));
    EXPECT_EQ(ui.root().byKind(Kind::empty).kind(), Kind::empty);
}

TEST(NavigationController, ThePaneDelegateFollowsTheTopPane) {
    auto first = std::make_shared<Pane>();
    auto navigation = HZNavigationController::make(first);
    HZCredentialRequestContainerViewController container(navigation);
    // The container lives on the stack, so this shared pointer gets a deleter that does nothing;
    // the default one would try to delete an object that new did not make.
    auto containerAsDelegate = std::shared_ptr<HZCredentialRequestContainerViewController>(&container, [](auto*) {});
    // The container hears of page changes as the navigation controller's delegate, so it has to be
    // attached before the pushes that are meant to move the pane delegate.
    navigation->delegate = containerAsDelegate;
    auto delegate = std::make_shared<Delegate>();
    container.setPaneDelegate(delegate);
    // The pane already on top receives the delegate at once, without waiting for a push.
    EXPECT_EQ(first->delegate.lock(), delegate);

    auto second = std::make_shared<Pane>();
    navigation->pushViewController(second, true);
    // The covered pane loses the delegate as the new one gains it, so just one pane at a time can
    // report to it.
    EXPECT_EQ(first->delegate.lock(), nullptr);
    EXPECT_EQ(second->delegate.lock(), delegate);

    // A page that is not a pane cannot take it, and the covered pane loses it.
    navigation->pushViewController(std::make_shared<Page>("not a pane"), true);
    EXPECT_EQ(second->delegate.lock(), nullptr);
    EXPECT_EQ(first->delegate.lock(), nullptr);

    navigation->popViewControllerAnimated(true);
    // The uncovered pane gets the delegate back without another call to setPaneDelegate, so the
    // container keeps hold of it even while a page that cannot take it is on top.
    EXPECT_EQ(second->delegate.lock(), delegate);
}

}  // namespace navigation_controller
