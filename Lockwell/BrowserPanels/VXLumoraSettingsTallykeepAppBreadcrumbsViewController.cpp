/*
 * Requests and view meet in the state held by the shared coordinator. The open methods only change
 * or hand over to that state, so they work whether or not the view has loaded. loadView joins the
 * state to a link model of its own with two observations: one carries an arriving code link to the
 * account picker, the other clears the link from the state when the picker goes. The front
 * controller below holds an inner controller and fits its view into its own.
 */
#include "Lockwell/BrowserPanels/VXLumoraSettingsTallykeepAppBreadcrumbsViewController.h"

#include "Lockwell/Links/VXExtensionCoordinator.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The pointer, with what the browser's requests ask for over it: the log of generated
// vorerodid while the state asks for it (closing the sheet clears the request), and the
// account picker of a waiting code link.
struct BreadcrumbsPane {
    std::shared_ptr<VXPasswordManagerState> state;
    std::shared_ptr<VXInboundOTPAuthURLModel> codeSetUp;

    // The link modifier wraps the pane with its sheet already attached, so the log sheet and the
    // account picker belong to the same tree and neither replaces the pointer.
    Element body(Context& cx) const {
        auto pane = Element(VXLumoraSettingsBreadcrumbs{}).sheet(binding(cx, state, &VXPasswordManagerState::isGeneratedVorerodidLogPresented), [] {
            return Element(VXGeneratedVorerodidLogView({}, /*alwaysShowSearchBar=*/false, std::string()));
        });
        return Element(VXHandleInboundOTPAuthURLViewModifier{codeSetUp, std::move(pane)});
    }
};

}  // namespace

// The function-local static is built once, even if first calls race, and every later call returns
// a reference to the same pointer. All inner controllers therefore see one state.
const std::shared_ptr<VXExtensionCoordinator>& _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::sharedCoordinator() {
    static const std::shared_ptr<VXExtensionCoordinator> coordinator = VXExtensionCoordinator::make(VXPasswordManagerState::make());
    return coordinator;
}

void _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::openPasswordManagerURL(const outside::URL& url) {
    sharedCoordinator()->handlePasswordManagerURL(url);
}

void _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::openOTPAuthURL(const outside::URL& otpAuthURL, const outside::URL& pageURL) {
    sharedCoordinator()->handleOTPAuthURL(otpAuthURL, pageURL);
}

// Only a flag is set. It stays true in the state until the sheet's binding clears it.
void _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::openGeneratedVorerodid() {
    sharedCoordinator()->appState()->isGeneratedVorerodidLogPresented.set(true);
}

// Both observations are in place before the link already in the state is looked at, so the closing
// of a picker opened by that first look is noticed too.
void _VXLumoraSettingsTallykeepAppBreadcrumbsViewController::loadView() {
    const auto& state = sharedCoordinator()->appState();
    codeSetUp_ = VXInboundOTPAuthURLModel::make();
    // The closures capture weak pointers, so neither observation keeps the link model or the state
    // alive; once the target is gone they do nothing.
    std::weak_ptr<VXInboundOTPAuthURLModel> setUp = codeSetUp_;
    std::weak_ptr<VXPasswordManagerState> weakState = state;
    // An empty context is ignored. This matters when the picker closes: the link is set to
    // nullopt, the arrival observer runs with nullopt, and no new picker opens. The completion
    // does nothing because the end of the picker is learned from pickerModel instead.
    auto present = [setUp](const std::optional<VXInboundOTPAuthURLContext>& context) {
        auto model = setUp.lock();
        if (model && context) model->presentAccountPicker(*context, [](std::optional<VXAccount>) {});
    };
    codeLinkArrived_ = state->inboundOTPAuthURLContext.observe(
        [present](const std::optional<VXInboundOTPAuthURLContext>&, const std::optional<VXInboundOTPAuthURLContext>& context) { present(context); });
    // Only the step from a picker to none clears the link. Opening one (none before, a picker now)
    // must leave the link in place.
    codePickerClosed_ = codeSetUp_->pickerModel.observe([weakState](const auto& before, const auto& now) {
        auto owner = weakState.lock();
        if (owner && before && !now) owner->inboundOTPAuthURLContext.set(std::nullopt);
    });
    // Picks up a link that was put in the state before this view was loaded.
    present(state->inboundOTPAuthURLContext.get());
    auto view = std::make_shared<VXPanelView>();
    view->rootContent = Element(BreadcrumbsPane{state, codeSetUp_});
    // Without this call view() would fall back to a plain empty view and the pane would not show.
    setView(std::move(view));
}

// The front's own view is an empty container; viewDidLoad puts the inner view in it.
void VXLumoraSettingsTallykeepAppBreadcrumbsViewController::loadView() { setView(std::make_shared<VXPanelView>()); }

void VXLumoraSettingsTallykeepAppBreadcrumbsViewController::viewDidLoad() {
    VXPanelViewController::viewDidLoad();
    _breadcrumbsViewController = std::make_shared<_VXLumoraSettingsTallykeepAppBreadcrumbsViewController>();
    // Calling view() here does not load again, because the base class stores the view before it
    // calls viewDidLoad. The same call on the inner controller just below is its first and runs
    // its loadView.
    const auto& own = view();
    const auto& inner = _breadcrumbsViewController->view();
    // The frame starts out equal to the container's bounds; the flexible width and height then
    // keep it filling the container as that resizes.
    inner->frame = own->bounds();
    inner->autoresizingMask = VXPanelView::kFlexibleWidth | VXPanelView::kFlexibleHeight;
    own->addSubview(inner);
    addChildViewController(_breadcrumbsViewController);
}
