#include "Keystile/RequestPanes/HZNavigationController.h"

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include <limits>

#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/Base/Bundle.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

std::string navigationText(const char* key) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}

}  // namespace

const std::shared_ptr<HZNavigationItem>& HZViewController::hz_navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<HZNavigationItem>();
    return navigationItem_;
}

std::shared_ptr<HZNavigationController> HZNavigationController::make(std::shared_ptr<HZViewController> root) {
    std::shared_ptr<HZNavigationController> controller(new HZNavigationController());
    if (root) controller->pushViewController(std::move(root), false);
    return controller;
}

void HZNavigationController::tellDelegate(const std::shared_ptr<HZViewController>& viewController, bool animated) {
    if (auto target = delegate.lock()) target->navigationControllerWillShowViewController(*this, viewController, animated);
}

void HZNavigationController::pushViewController(std::shared_ptr<HZViewController> viewController, bool animated) {
    tellDelegate(viewController, animated);
    const auto old = topViewController();
    stack_.push_back(viewController);
    transition(old, viewController, animated);
}

void HZNavigationController::setViewControllers(std::vector<std::shared_ptr<HZViewController>> viewControllers, bool animated) {
    const auto newTop = viewControllers.empty() ? nullptr : viewControllers.back();
    tellDelegate(newTop, animated);
    const auto old = topViewController();
    stack_ = std::move(viewControllers);
    transition(old, newTop, animated);
}

std::shared_ptr<HZViewController> HZNavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto removed = stack_.back();
    auto shortened = stack_;
    shortened.pop_back();
    setViewControllers(std::move(shortened), animated);
    return removed;
}

void HZNavigationController::setCustomTitleView(std::shared_ptr<const Element> view) {
    if (view == customTitleView_) return;
    customTitleView_ = std::move(view);
    if (auto top = topViewController()) showBarItems(top);
}

const std::shared_ptr<HZPushButton>& HZNavigationController::backButton() {
    if (!backButton_) {
        backButton_ = std::make_shared<HZPushButton>();
        backButton_->symbolName = "chevron.backward";
        backButton_->accessibilityDescription = navigationText("Go back");
        backButton_->borderShape = HZPushButton::circularBorderShape;
        backButton_->accessibilityIdentifier.set("HZNavigationController.back");
        backButton_->controlSize = 2;
        backButton_->contentTintColor = outside::ui::Color::primary();  // the label colour
        backButton_->symbolConfiguration =
            HZPushButton::SymbolConfiguration{Font::Style::title, HZPushButton::SymbolConfiguration::Scale::small};
        backButton_->bezelStyle = HZPushButton::glassBezelStyle;
        std::weak_ptr<HZViewController> weak = weak_from_this();
        backButton_->action = [weak] {
            if (auto self = std::static_pointer_cast<HZNavigationController>(weak.lock())) self->popViewControllerAnimated(true);
        };
    }
    return backButton_;
}

void HZNavigationController::loadView() {
    if (isViewLoaded()) return;
    using Stack = HZNavigationControllerBarView::StackView;
    using A = LayoutAttribute;
    view_ = std::make_shared<LayoutView>();
    stackView_ = std::make_shared<Stack>();
    stackView_->orientation = Stack::Orientation::vertical;
    stackView_->distribution = Stack::Distribution::fill;
    stackView_->translatesAutoresizingMaskIntoConstraints = false;
    view_->addSubview(stackView_);
    topBar_ = HZNavigationControllerBarView::initWithFrame();
    bottomBar_ = HZNavigationControllerBarView::initWithFrameForBottomBar();
    navigationContentView_ = std::make_shared<LayoutView>();
    paddingView_ = std::make_shared<LayoutView>();
    navigationContentView_->translatesAutoresizingMaskIntoConstraints = false;
    paddingView_->translatesAutoresizingMaskIntoConstraints = false;
    stackView_->addArrangedSubview(navigationContentView_);
    stackView_->addArrangedSubview(paddingView_);
    const void* top = topBar_.get();
    const void* bottom = bottomBar_.get();
    const auto anchor = [](const void* item, A attribute) { return LayoutAnchor{item, attribute}; };
    const void* stack = stackView_.get();
    const void* view = view_.get();
    const void* content = navigationContentView_.get();
    const void* padding = paddingView_.get();
    layoutConstraints_ = {
        LayoutConstraint{padding, A::height, LayoutRelation::equal, nullptr, A::height, 1, 0},
        anchor(stack, A::top).constraintEqualToAnchor(anchor(view, A::top)),
        anchor(stack, A::trailing).constraintEqualToAnchor(anchor(view, A::trailing)),
        anchor(stack, A::leading).constraintEqualToAnchor(anchor(view, A::leading)),
        anchor(stack, A::bottom).constraintEqualToAnchor(anchor(view, A::bottom), -bottomInset),
        anchor(content, A::leading).constraintEqualToAnchor(anchor(stack, A::leading)),
        anchor(content, A::trailing).constraintEqualToAnchor(anchor(stack, A::trailing)),
        anchor(top, A::leading).constraintEqualToAnchor(anchor(stack, A::leading)),
        anchor(top, A::trailing).constraintEqualToAnchor(anchor(stack, A::trailing)),
        anchor(bottom, A::leading).constraintEqualToAnchor(anchor(stack, A::leading), bottomBarSideInset),
        anchor(bottom, A::trailing).constraintEqualToAnchor(anchor(stack, A::trailing), -bottomBarSideInset),
        LayoutConstraint{top, A::height, LayoutRelation::greaterThanOrEqual, nullptr, A::height, 1, minimumTopBarHeight},
    };
    paddingHeightLessThanOrEqualConstraint_ = LayoutConstraint{padding, A::height, LayoutRelation::lessThanOrEqual, nullptr, A::height, 1, 0};
}

void HZNavigationController::transition(const std::shared_ptr<HZViewController>& from, const std::shared_ptr<HZViewController>& to, bool) {
    if (!from && isViewLoaded()) {
        paddingHeightLessThanOrEqualConstraint_.constant = std::numeric_limits<double>::max();
        paddingLessThanOrEqualActive_ = true;
    }
    // The old page's view leaves the content view with its pinning.
    contentConstraints_.clear();
    if (to) {
        loadView();
        // The page's view is the page itself here: pinned to the content view on all four edges.
        contentConstraints_ = hz_constraintsMatchingFrameOfView(to.get(), navigationContentView_.get());
        showBarItems(to);
    }
    revision.set(revision.get() + 1);
}

void HZNavigationController::showBarItems(const std::shared_ptr<HZViewController>& viewController) {
    const auto& item = viewController->hz_navigationItem();
    const std::string title = item->title ? *item->title : viewController->title.value_or("");
    std::vector<Element> leading;
    if (stack_.size() > 1) leading.push_back(Element(HZBarButtonView{backButton()}));
    if (customTitleView_) leading.push_back(*customTitleView_);
    else if (!title.empty())
        // Never squeezed in height: the title's vertical compression resistance is required.
        leading.push_back(outside::ui::Text(title)
                              .font(Font::system(titleFontSize, Font::Weight::semibold))
                              .style("verticalCompressionResistancePriority", 1000.0)
                              .accessibilityIdentifier("HZNavigationController.title"));
    topBar_->setLeadingViews(std::move(leading));
    std::vector<Element> left, right;
    for (const auto& button : item->leftBarButtonItems) left.push_back(Element(HZBarButtonView{button->button()}));
    for (const auto& button : item->rightBarButtonItems) right.push_back(Element(HZBarButtonView{button->button()}));
    bottomBar_->setLeadingViews(std::move(left));
    bottomBar_->setTrailingViews(std::move(right));
}

Element HZNavigationController::body(Context& cx) const {
    observe(cx, revision);
    const auto top = topViewController();
    if (!isViewLoaded()) return EmptyView();
    Element content = top ? Element(top->body(cx)) : EmptyView();
    // Drawn as the kept constraints say: the padding's active height constraint, the top bar's
    // least height, the bottom bar's side insets and the stack's distance from the bottom.
    const auto& c = layoutConstraints_;
    Element padding = paddingLessThanOrEqualActive_ ? Spacer()
                                                    : Element(EmptyView().frame(std::nullopt, c[0].constant));
    Frame topBarFrame;
    topBarFrame.minHeight = c[11].constant;
    Element topBar = Element(HZNavigationBar{topBar_}).frame(topBarFrame);
    Element bottomBar = Element(HZNavigationBar{bottomBar_}).padding(EdgeInsets{0, c[9].constant, 0, -c[10].constant});
    return VStack({std::move(topBar), std::move(content), std::move(padding), std::move(bottomBar)}, 0)
        .padding(EdgeInsets{c[1].constant, c[3].constant, -c[4].constant, -c[2].constant});
}

void HZCredentialRequestContainerViewController::hand(const std::shared_ptr<HZViewController>& viewController,
                                                      const std::shared_ptr<HZCredentialRequestPaneViewControllerDelegate>& delegate) {
    if (auto pane = std::dynamic_pointer_cast<HZCredentialRequestPaneViewController>(viewController)) pane->delegate = delegate;
}

void HZCredentialRequestContainerViewController::setPaneDelegate(const std::shared_ptr<HZCredentialRequestPaneViewControllerDelegate>& delegate) {
    paneDelegate_ = delegate;
    if (auto navigation = std::dynamic_pointer_cast<HZNavigationController>(rootViewController_)) hand(navigation->topViewController(), delegate);
}

void HZCredentialRequestContainerViewController::navigationControllerWillShowViewController(HZNavigationController& navigationController,
                                                                                           const std::shared_ptr<HZViewController>& viewController, bool) {
    hand(navigationController.topViewController(), nullptr);
    hand(viewController, paneDelegate_.lock());
}
