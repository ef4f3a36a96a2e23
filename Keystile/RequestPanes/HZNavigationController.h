// Moving between the credential picker's panes. `HZViewController` is what the panes have in
// common as pages: a title, a navigation item with bar button items, and a body.
// `HZNavigationController` keeps a stack of them and shows the top one between a top bar
// (back button, then the custom title view or the title) and a bottom bar (the top page's
// left and right bar button items), telling its delegate before a page is shown.
// `HZCredentialRequestContainerViewController` keeps one pane delegate on whichever pane is on
// top, so the picker's owner hears every pane's outcome.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZBarButtonItem.h"
#include "Keystile/RequestPanes/HZNavigationControllerBarView.h"
#include "Outside/UI/UI.h"

class HZCredentialRequestPaneViewControllerDelegate;

// A page's title and bar button items.
class HZNavigationItem {
public:
    std::optional<std::string> title;
    std::vector<std::shared_ptr<HZBarButtonItem>> leftBarButtonItems;
    std::vector<std::shared_ptr<HZBarButtonItem>> rightBarButtonItems;
};

class HZViewController : public std::enable_shared_from_this<HZViewController> {
public:
    virtual ~HZViewController() = default;
    // The page's own title (the navigation item's wins).
    std::optional<std::string> title;
    // The navigation item attached to the page: made once, with no title, on first use.
    const std::shared_ptr<HZNavigationItem>& hz_navigationItem();
    void setHz_navigationItem(std::shared_ptr<HZNavigationItem> item) { navigationItem_ = std::move(item); }
    virtual outside::ui::Element body(outside::ui::Context& cx) const = 0;

private:
    std::shared_ptr<HZNavigationItem> navigationItem_;
};

class HZNavigationController;

class HZNavigationControllerDelegate {
public:
    virtual ~HZNavigationControllerDelegate() = default;
    // Optional: a delegate that does not take it is told nothing.
    virtual void navigationControllerWillShowViewController(HZNavigationController&, const std::shared_ptr<HZViewController>&, bool) {}
};

class HZNavigationController : public HZViewController {
public:
    static constexpr double titleFontSize = 22;
    static constexpr double minimumTopBarHeight = 25;
    static constexpr double bottomInset = 9;
    static constexpr double bottomBarSideInset = 10;

    // Pushes `root` without animation when given.
    static std::shared_ptr<HZNavigationController> make(std::shared_ptr<HZViewController> root);

    std::weak_ptr<HZNavigationControllerDelegate> delegate;

    std::shared_ptr<HZViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    const std::vector<std::shared_ptr<HZViewController>>& viewControllers() const { return stack_; }
    void pushViewController(std::shared_ptr<HZViewController> viewController, bool animated);
    void setViewControllers(std::vector<std::shared_ptr<HZViewController>> viewControllers, bool animated);
    // Nothing, and no change, with fewer than two pages.
    std::shared_ptr<HZViewController> popViewControllerAnimated(bool animated);

    const std::shared_ptr<const outside::ui::Element>& customTitleView() const { return customTitleView_; }
    // A different view replaces the title and the bars are shown again; the same one does nothing.
    void setCustomTitleView(std::shared_ptr<const outside::ui::Element> view);

    const std::shared_ptr<HZNavigationControllerBarView>& topNavigationBarView() const { return topBar_; }
    const std::shared_ptr<HZNavigationControllerBarView>& bottomNavigationBarView() const { return bottomBar_; }
    // Whether the space between the content and the bottom bar may grow (after a transition
    // from an empty stack while shown); it starts fixed at 0.
    bool isPaddingFlexible() const { return paddingLessThanOrEqualActive_; }

    // The layout, kept as values (the view layer has no constraint solver) and read back when
    // drawn: the view, its vertical stack, the content view holding the top page's view and the
    // padding view between content and bottom bar; the twelve constraints activated together
    // when the view is built, in the order they were made (the first is the padding's
    // zero-height constraint); the padding's upper-bound constraint, inactive until the first
    // transition from no page; and the four that pin the top page's view to the content view.
    using LayoutView = HZNavigationControllerBarView::View;
    const std::shared_ptr<LayoutView>& view() const { return view_; }
    const std::shared_ptr<HZNavigationControllerBarView::StackView>& stackView() const { return stackView_; }
    const std::shared_ptr<LayoutView>& navigationContentView() const { return navigationContentView_; }
    const std::shared_ptr<LayoutView>& paddingView() const { return paddingView_; }
    const std::vector<outside::ui::LayoutConstraint>& layoutConstraints() const { return layoutConstraints_; }
    const outside::ui::LayoutConstraint& paddingHeightEqualConstraint() const { return layoutConstraints_.front(); }
    bool isPaddingHeightEqualConstraintActive() const { return !paddingLessThanOrEqualActive_; }
    const outside::ui::LayoutConstraint& paddingHeightLessThanOrEqualConstraint() const { return paddingHeightLessThanOrEqualConstraint_; }
    bool isPaddingHeightLessThanOrEqualConstraintActive() const { return paddingLessThanOrEqualActive_; }
    const std::vector<outside::ui::LayoutConstraint>& contentConstraints() const { return contentConstraints_; }
    // The back button, made on first use.
    const std::shared_ptr<HZPushButton>& backButton();

    // Builds the bars (once); showing the controller does it too.
    void loadView();
    bool isViewLoaded() const { return view_ != nullptr; }
    outside::ui::Element body(outside::ui::Context& cx) const override;

    // Counts page changes; a shown controller observes it.
    mutable outside::Observable<std::uint64_t> revision{0};

private:
    HZNavigationController() = default;
    void transition(const std::shared_ptr<HZViewController>& from, const std::shared_ptr<HZViewController>& to, bool animated);
    void showBarItems(const std::shared_ptr<HZViewController>& viewController);
    void tellDelegate(const std::shared_ptr<HZViewController>& viewController, bool animated);

    std::vector<std::shared_ptr<HZViewController>> stack_;
    std::shared_ptr<const outside::ui::Element> customTitleView_;
    std::shared_ptr<HZNavigationControllerBarView> topBar_, bottomBar_;
    std::shared_ptr<HZPushButton> backButton_;
    std::shared_ptr<LayoutView> view_, navigationContentView_, paddingView_;
    std::shared_ptr<HZNavigationControllerBarView::StackView> stackView_;
    std::vector<outside::ui::LayoutConstraint> layoutConstraints_, contentConstraints_;
    outside::ui::LayoutConstraint paddingHeightLessThanOrEqualConstraint_;
    bool paddingLessThanOrEqualActive_ = false;
};

// Shows a page (a navigation controller with its bars, a pane, ...).
struct HZViewControllerView {
    std::shared_ptr<HZViewController> viewController;
    bool operator==(const HZViewControllerView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const { return viewController ? viewController->body(cx) : outside::ui::EmptyView(); }
};

// A page of its own that neither lays out nor shows its root: whoever shows it embeds the root,
// and the container follows page changes as the navigation controller's delegate.
class HZCredentialRequestContainerViewController : public HZViewController, public HZNavigationControllerDelegate {
public:
    explicit HZCredentialRequestContainerViewController(std::shared_ptr<HZViewController> root) : rootViewController_(std::move(root)) {}
    outside::ui::Element body(outside::ui::Context&) const override { return outside::ui::EmptyView(); }

    const std::shared_ptr<HZViewController>& rootViewController() const { return rootViewController_; }
    std::shared_ptr<HZCredentialRequestPaneViewControllerDelegate> paneDelegate() const { return paneDelegate_.lock(); }
    // Kept weakly and given to the navigation controller's top pane.
    void setPaneDelegate(const std::shared_ptr<HZCredentialRequestPaneViewControllerDelegate>& delegate);
    // Takes the delegate from the page on top and gives it to the page about to be shown.
    void navigationControllerWillShowViewController(HZNavigationController& navigationController,
                                                   const std::shared_ptr<HZViewController>& viewController, bool animated) override;

private:
    void hand(const std::shared_ptr<HZViewController>& viewController, const std::shared_ptr<HZCredentialRequestPaneViewControllerDelegate>& delegate);

    std::shared_ptr<HZViewController> rootViewController_;
    std::weak_ptr<HZCredentialRequestPaneViewControllerDelegate> paneDelegate_;
};
