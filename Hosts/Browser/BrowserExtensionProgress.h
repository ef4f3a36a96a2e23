// The progress the browser shows while a generated extension is made or changed: a small window
// whose bar follows the controller's `creationOrRefinementProgress` (the object and its
// completed count), opened when a creation or a refinement starts and closed when its result
// is announced. A window group of the host's AppHost ("Extension Progress", a name of its own, so
// it is never taken for the creation window).
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Hosts/Browser/BrowserPanelWindows.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/Scene.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

namespace lumora::browser {

class BrowserExtensionProgress : public KRTVimbleExtensionsControllerObserver, public std::enable_shared_from_this<BrowserExtensionProgress> {
public:
    static constexpr int kWindowWidth = 320;
    static constexpr int kWindowHeight = 112;

    // Follows `controller` (and observes it); its window is the group `sceneID`.
    static std::shared_ptr<BrowserExtensionProgress> make(std::string sceneID, const std::shared_ptr<KRTVimbleExtensionsController>& controller);

    outside::ui::Scene scene();
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows);
    bool isShown() const { return windows_.host && windows_.isOpen(sceneID_); }

    // The part done of the progress shown (0 to 1); none while the controller has none.
    outside::Observable<std::optional<double>> fraction;
    // What is being done, for the window's label.
    outside::Observable<std::string> activity;

    void didStartCreatingExtension(KRTVimbleExtensionsController&) override;
    void didFailToCreateExtension(KRTVimbleExtensionsController&, const std::optional<std::string>&, const std::optional<std::string>&, const std::string&,
                                  bool) override;
    void didFinishCreatingExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&, const std::string&,
                                    const outside::imaging::ImagePtr&) override;
    void didStartRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&, const std::string& name,
                                   const outside::imaging::ImagePtr&) override;
    void didFinishRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&, const std::string&,
                                    const outside::imaging::ImagePtr&, bool, bool) override;
    void didFailToRefineExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&, const std::string&,
                                  const outside::imaging::ImagePtr&, const std::string&, const std::string&, const std::string&) override;
    void refinementWasCancelledByUser(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&, const std::string&,
                                      const outside::imaging::ImagePtr&) override;

private:
    explicit BrowserExtensionProgress(std::string sceneID) : sceneID_(std::move(sceneID)) {}
    // Follows the controller's progress object as it stands.
    void followProgress();
    void show(std::string what);
    void hide();

    std::string sceneID_;
    std::weak_ptr<KRTVimbleExtensionsController> controller_;
    outside::Subscription progressReplaced_;
    outside::Subscription progressAdvanced_;
    BrowserPanelWindows windows_;
};

// The window's content: the activity over its bar.
struct BrowserExtensionProgressView {
    std::shared_ptr<BrowserExtensionProgress> progress;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

}  // namespace lumora::browser
