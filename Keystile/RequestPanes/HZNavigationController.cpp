#include "Keystile/RequestPanes/HZNavigationController.h"

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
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
    topBar_ = HZNavigationControllerBarView::initWithFrame();
    bottomBar_ = HZNavigationControllerBarView::initWithFrameForBottomBar();
}

void HZNavigationController::transition(const std::shared_ptr<HZViewController>& from, const std::shared_ptr<HZViewController>& to, bool) {
    if (!from && isViewLoaded()) paddingFlexible_ = true;
    if (to) {
        loadView();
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
    Element padding = paddingFlexible_ ? Spacer() : EmptyView().frame(std::nullopt, 0);
    Frame topBarFrame;
    topBarFrame.minHeight = minimumTopBarHeight;
    Element topBar = Element(HZNavigationBar{topBar_}).frame(topBarFrame);
    Element bottomBar = Element(HZNavigationBar{bottomBar_}).padding(EdgeInsets{0, 10, 0, 10});
    return VStack({std::move(topBar), std::move(content), std::move(padding), std::move(bottomBar)}, 0).padding(EdgeInsets{0, 0, bottomInset, 0});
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
