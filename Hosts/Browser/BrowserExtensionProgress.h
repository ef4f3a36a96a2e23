// The progress the browser shows while a generated extension is made or changed: a small window
// whose bar follows the controller's `creationOrRefinementProgress` (the object and its
// completed count), opened when a creation or a refinement starts and closed when its result
// is announced. While the run goes on its Cancel button cancels it (the creation or the
// refinement, as the controller's decisions of the person); a failure the person is to read
// stays in the window with its reason, and its Close button gives up on the extension (the
// controller's cancel after a failure) and closes the window. A window group of the host's AppHost ("Extension Progress", a name of its own, so
// it is never taken for the creation window).
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Hosts/Browser/BrowserPanelWindows.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/Scene.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

namespace lumora::browser {

class BrowserExtensionProgress : public KRTVimbleExtensionsControllerObserver, public std::enable_shared_from_this<BrowserExtensionProgress> {
public:
    static constexpr int kWindowWidth = 320;
    static constexpr int kWindowHeight = 150;
    enum class Run { none, creation, refinement };

    // Follows `controller` (and observes it); its window is the group `sceneID`.
    static std::shared_ptr<BrowserExtensionProgress> make(std::string sceneID, const std::shared_ptr<KRTVimbleExtensionsController>& controller);

    outside::ui::Scene scene();
    void setWindows(outside::ui::AppHost* host, outside::ui::qt::Application* windows);
    bool isShown() const { return windows_.host && windows_.isOpen(sceneID_); }

    // The part done of the progress shown (0 to 1); none while the controller has none.
    outside::Observable<std::optional<double>> fraction;
    // What is being done, for the window's label.
    outside::Observable<std::string> activity;
    // The run going on, which Cancel ends.
    outside::Observable<Run> running{Run::none};
    // The title and reason of the failure shown, none while there is none.
    outside::Observable<std::optional<std::pair<std::string, std::string>>> failure;

    // The window's buttons: Cancel during a run, Close after a failure.
    void cancel();
    void giveUp();

    void didStartCreatingExtension(KRTVimbleExtensionsController&) override;
    void didFailToCreateExtension(KRTVimbleExtensionsController&, const std::optional<std::string>&, const std::optional<std::string>&, const std::string&,
                                  bool) override;
    void didFinishCreatingExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&, const std::string&,
                                    const outside::imaging::ImagePtr&) override;
    void didStartRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&, const std::string& name,
                                   const outside::imaging::ImagePtr&) override;
    void didFinishRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&, const std::string&,
                                    const outside::imaging::ImagePtr&, bool, bool) override;
    void didFailToRefineExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&, const std::string&,
                                  const outside::imaging::ImagePtr&, const std::string&, const std::string&, const std::string&) override;
    void refinementWasCancelledByUser(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&, const std::string&,
                                      const outside::imaging::ImagePtr&) override;

private:
    explicit BrowserExtensionProgress(std::string sceneID) : sceneID_(std::move(sceneID)) {}
    // Follows the controller's progress object as it stands.
    void followProgress();
    void show(std::string what);
    void hide();
    void showFailure(const std::string& title, const std::string& message);

    std::string sceneID_;
    std::weak_ptr<KRTVimbleExtensionsController> controller_;
    outside::Subscription progressReplaced_;
    outside::Subscription progressAdvanced_;
    BrowserPanelWindows windows_;
};

// The window's content: the activity over its bar and Cancel, or the failure and Close.
struct BrowserExtensionProgressView {
    std::shared_ptr<BrowserExtensionProgress> progress;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

}  // namespace lumora::browser
