// The principal object of the bundle the browser loads into its web content processes: one page
// controller per live page (the touch icon extractor's pages get the touch icon page controller),
// and the settings the interface process passes in the plug-in controller's parameters.
//
// A page controller is its page's load delegate from its creation until the engine announces the
// page's end; the plug-in keeps it until then. Each setting is read from the parameters when it is
// asked; an absent one reads as false, 0 or none.
//
// Not thread-safe: the content process's main thread, like the engine's calls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/WebEngine/WebProcessPlugIn.h"
#include "Panemoor/Search/KRTSearchProvider.h"

namespace panemoor {

inline constexpr std::string_view KRTTouchIconWebViewConfigurationGroupIdentifier = "TouchIconExtractor";

inline constexpr std::string_view KRTWebProcessPlugInSearchEnginesForRedirectToSafeSearchKey =
    "searchEnginesForRedirectToSafeSearch";
inline constexpr std::string_view KRTWebProcessPlugInDefaultSearchEngineKey = "defaultSearchEngine";
inline constexpr std::string_view KRTWebProcessPlugInABTestingEnabledKey = "abTestingEnabled";
inline constexpr std::string_view KRTWebProcessPlugInABGroupIdentifierKey = "abGroupIdentifier";
inline constexpr std::string_view KRTWebProcessPlugInABStringToAppendToSearchURLKey = "stringToAppendToSearchURL";
inline constexpr std::string_view KRTWebProcessPlugInReaderDrivenByUIProcessKey = "ReaderDrivenByUIProcess";
inline constexpr std::string_view KRTWebProcessPlugShouldAutoFillCollectAllFields = "AutoFillWantsAllFields";
inline constexpr std::string_view KRTWebProcessPlugInAutoFillDrivenByUIProcessKey = "AutoFilleDrivenByUIProcessEnabled";

class KRTWebProcessPlugIn;
using KRTBrowserContextControllerPtr = std::shared_ptr<outside::webengine::WebProcessPlugInBrowserContextController>;

class KRTWebProcessPlugInPageController : public outside::webengine::WebProcessPlugInLoadDelegate,
                                          public std::enable_shared_from_this<KRTWebProcessPlugInPageController> {
public:
    // A page controller of type T, made its page's load delegate.
    template <typename T = KRTWebProcessPlugInPageController>
    static std::shared_ptr<T> makeWithPlugIn(std::shared_ptr<KRTWebProcessPlugIn> plugIn,
                                             KRTBrowserContextControllerPtr contextController) {
        std::shared_ptr<T> controller(new T(std::move(plugIn), std::move(contextController)));
        controller->browserContextController_->setLoadDelegate(controller);
        return controller;
    }

    const KRTBrowserContextControllerPtr& browserContextController() const { return browserContextController_; }
    const std::shared_ptr<KRTWebProcessPlugIn>& webProcessPlugIn() const { return webProcessPlugIn_; }
    // The page's main frame; none once the page is gone.
    std::optional<outside::webengine::FrameInfo> mainFrame() const;

    // Stops being the page's load delegate and lets go of the page.
    virtual void willDestroyBrowserContextController(const KRTBrowserContextControllerPtr& contextController);

protected:
    KRTWebProcessPlugInPageController(std::shared_ptr<KRTWebProcessPlugIn> plugIn,
                                      KRTBrowserContextControllerPtr contextController)
        : browserContextController_(std::move(contextController)), webProcessPlugIn_(std::move(plugIn)) {}

private:
    KRTBrowserContextControllerPtr browserContextController_;
    std::shared_ptr<KRTWebProcessPlugIn> webProcessPlugIn_;
};


class KRTWebProcessPlugIn : public outside::webengine::WebProcessPlugIn,
                            public std::enable_shared_from_this<KRTWebProcessPlugIn> {
public:
    void initialize(std::shared_ptr<outside::webengine::WebProcessPlugInController> controller,
                    const outside::Value& initializationObject) override;
    void didCreateBrowserContextController(const KRTBrowserContextControllerPtr& contextController) override;
    void willDestroyBrowserContextController(const KRTBrowserContextControllerPtr& contextController) override;

    const std::shared_ptr<outside::webengine::WebProcessPlugInController>& plugInController() const {
        return plugInController_;
    }
    // The live page's controller, or none.
    std::shared_ptr<KRTWebProcessPlugInPageController> pageControllerForBrowserContextController(
        const KRTBrowserContextControllerPtr& contextController) const;

    std::shared_ptr<KRTWebProcessPlugInPageController> pageControllerWithBrowserContextController(
        const KRTBrowserContextControllerPtr& contextController);

    outside::Value::Array searchEnginesForRedirectToSafeSearch() const;
    // The default search provider the interface process passed in, as its keyed archive (a
    // search provider and nothing else is read from it); none when absent or not such an archive.
    std::shared_ptr<const KRTSearchProvider> defaultSearchProvider() const;
    bool isABTestingEnabled() const;
    std::uint64_t abGroupIdentifier() const;
    std::optional<std::string> abStringToAppendToSearchURL() const;
    bool isReaderDrivenByUIProcess() const;
    bool shouldAutoFillCollectsAllFields() const;
    bool isAutoFillDrivenByUIProcess() const;

protected:
    // Hooks for subclasses; nothing here.
    virtual void didCreatePageController(const std::shared_ptr<KRTWebProcessPlugInPageController>&,
                                         const KRTBrowserContextControllerPtr&) {}
    virtual void willDestroyPageController(const std::shared_ptr<KRTWebProcessPlugInPageController>&,
                                           const KRTBrowserContextControllerPtr&) {}

private:
    const outside::Value* parameter(std::string_view key) const;
    bool boolParameter(std::string_view key) const;

    std::shared_ptr<outside::webengine::WebProcessPlugInController> plugInController_;
    std::map<KRTBrowserContextControllerPtr, std::shared_ptr<KRTWebProcessPlugInPageController>>
        browserContextControllersToWebProcessPlugInPageControllers_;
};

}  // namespace panemoor
