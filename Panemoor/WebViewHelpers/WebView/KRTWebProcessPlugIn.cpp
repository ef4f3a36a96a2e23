/*
 * Keeps one page controller for each page the engine announces, in a map keyed by the page's
 * context controller, and turns loosely typed parameters into typed settings. On creation the
 * controller is built, stored, then shown to the subclass hook; at the end it lets go of its page,
 * the hook runs, and the entry is erased. The settings go through parameter(), so before
 * initialize() they give their empty defaults.
 */
#include "Panemoor/WebViewHelpers/WebView/KRTWebProcessPlugIn.h"
#include "Panemoor/SiteMetadata/KRTTouchIconWebProcessPlugInPageController.h"

namespace panemoor {

using outside::Value;

std::optional<outside::webengine::FrameInfo> KRTWebProcessPlugInPageController::mainFrame() const {
    if (!browserContextController_) return std::nullopt;
    return browserContextController_->mainFrame();
}

void KRTWebProcessPlugInPageController::willDestroyBrowserContextController(
    const KRTBrowserContextControllerPtr& contextController) {
    // Goes through the argument rather than the member, so it still works when the member has
    // already been reset.
    if (contextController) contextController->setLoadDelegate(nullptr);
    browserContextController_.reset();
}

void KRTWebProcessPlugIn::initialize(std::shared_ptr<outside::webengine::WebProcessPlugInController> controller,
                                     const Value&) {
    plugInController_ = std::move(controller);
    browserContextControllersToWebProcessPlugInPageControllers_.clear();
}

void KRTWebProcessPlugIn::didCreateBrowserContextController(const KRTBrowserContextControllerPtr& contextController) {
    auto pageController = pageControllerWithBrowserContextController(contextController);
    // Stored before the hook runs, so a subclass that looks the page up from the hook finds its
    // controller.
    browserContextControllersToWebProcessPlugInPageControllers_[contextController] = pageController;
    didCreatePageController(pageController, contextController);
}

void KRTWebProcessPlugIn::willDestroyBrowserContextController(const KRTBrowserContextControllerPtr& contextController) {
    auto it = browserContextControllersToWebProcessPlugInPageControllers_.find(contextController);
    // A page that was not announced, or has already ended, is ignored, so the hook runs once for
    // each stored entry.
    if (it == browserContextControllersToWebProcessPlugInPageControllers_.end()) return;
    // A copy of the pointer, not a reference into the map: it keeps the controller alive until
    // this method returns, even after the entry is erased.
    auto pageController = it->second;
    pageController->willDestroyBrowserContextController(contextController);
    // The base controller has let go of its page by now and its mainFrame() gives none, which is
    // why the hook is handed the context controller as well.
    willDestroyPageController(pageController, contextController);
    // Erased by key because the hook may have changed the map and made the iterator stale.
    browserContextControllersToWebProcessPlugInPageControllers_.erase(contextController);
}

std::shared_ptr<KRTWebProcessPlugInPageController> KRTWebProcessPlugIn::pageControllerForBrowserContextController(
    const KRTBrowserContextControllerPtr& contextController) const {
    auto it = browserContextControllersToWebProcessPlugInPageControllers_.find(contextController);
    return it == browserContextControllersToWebProcessPlugInPageControllers_.end() ? nullptr : it->second;
}

// Each call builds a new controller and makes it the page's load delegate in place of an earlier
// one, without storing it; to look up a live page use pageControllerForBrowserContextController().
// The context controller must not be null, and the plug-in must be owned by a shared_ptr for
// shared_from_this() to work.
std::shared_ptr<KRTWebProcessPlugInPageController> KRTWebProcessPlugIn::pageControllerWithBrowserContextController(
    const KRTBrowserContextControllerPtr& contextController) {
    const std::string& groupIdentifier =
        contextController->groupIdentifier() ? *contextController->groupIdentifier()
                                             : contextController->pageGroupIdentifier();
    if (groupIdentifier == KRTTouchIconWebViewConfigurationGroupIdentifier)
        return KRTWebProcessPlugInPageController::makeWithPlugIn<KRTTouchIconWebProcessPlugInPageController>(
            shared_from_this(), contextController);
    return KRTWebProcessPlugInPageController::makeWithPlugIn(shared_from_this(), contextController);
}

// The result points into the plug-in controller's own parameters, so the getters copy what they
// need out of it instead of handing it on.
const Value* KRTWebProcessPlugIn::parameter(std::string_view key) const {
    if (!plugInController_) return nullptr;
    const auto& parameters = plugInController_->parameters();
    auto it = parameters.find(key);
    return it == parameters.end() ? nullptr : &it->second;
}

// A boolean setting is the number value of its entry: true, or any number but zero.
bool KRTWebProcessPlugIn::boolParameter(std::string_view key) const {
    const Value* value = parameter(key);
    if (!value) return false;
    // A stored false is settled here and does not reach the number test. There 0 reads as false
    // and -0.5 as true; a value that is neither kind reads as false.
    if (auto b = value->asBool()) return *b;
    if (auto d = value->asDouble()) return *d != 0;
    return false;
}

Value::Array KRTWebProcessPlugIn::searchEnginesForRedirectToSafeSearch() const {
    const Value* value = parameter(KRTWebProcessPlugInSearchEnginesForRedirectToSafeSearchKey);
    return value && value->isArray() ? *value->asArray() : Value::Array{};
}

std::shared_ptr<const KRTSearchProvider> KRTWebProcessPlugIn::defaultSearchProvider() const {
    const Value* value = parameter(KRTWebProcessPlugInDefaultSearchEngineKey);
    const outside::Data* archive = value ? value->asData() : nullptr;
    if (!archive) return nullptr;
    // The archive comes from another process: only a search provider is decoded from it.
    KRTSearchProvider::registerForCoding();
    // Each call decodes the archive afresh, so two calls give separate objects; a failed decoding
    // gives null, like an absent entry.
    auto provider = outside::KeyedUnarchiver::unarchivedObjectOfClasses<KRTSearchProvider>(*archive, {"KRTSearchProvider"});
    return provider ? *provider : nullptr;
}

bool KRTWebProcessPlugIn::isABTestingEnabled() const { return boolParameter(KRTWebProcessPlugInABTestingEnabledKey); }

std::uint64_t KRTWebProcessPlugIn::abGroupIdentifier() const {
    const Value* value = parameter(KRTWebProcessPlugInABGroupIdentifierKey);
    if (!value) return 0;
    // A boolean entry is accepted too: true is group 1 and false group 0. Since 0 also stands for
    // an absent or unsuitable value, callers cannot tell these cases apart.
    if (auto u = value->asUInt64()) return *u;
    if (auto b = value->asBool()) return *b ? 1 : 0;
    return 0;
}

std::optional<std::string> KRTWebProcessPlugIn::abStringToAppendToSearchURL() const {
    const Value* value = parameter(KRTWebProcessPlugInABStringToAppendToSearchURLKey);
    if (!value || !value->isString()) return std::nullopt;
    return *value->asString();
}

bool KRTWebProcessPlugIn::isReaderDrivenByUIProcess() const {
    return boolParameter(KRTWebProcessPlugInReaderDrivenByUIProcessKey);
}

bool KRTWebProcessPlugIn::shouldAutoFillCollectsAllFields() const {
    return boolParameter(KRTWebProcessPlugShouldAutoFillCollectAllFields);
}

bool KRTWebProcessPlugIn::isAutoFillDrivenByUIProcess() const {
    return boolParameter(KRTWebProcessPlugInAutoFillDrivenByUIProcessKey);
}

}  // namespace panemoor
