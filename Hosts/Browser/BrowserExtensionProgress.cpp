#include "Hosts/Browser/BrowserExtensionProgress.h"

#include <algorithm>

#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/UI.h"

namespace ui = outside::ui;

namespace lumora::browser {

std::shared_ptr<BrowserExtensionProgress> BrowserExtensionProgress::make(std::string sceneID,
                                                                         const std::shared_ptr<KRTVimbleExtensionsController>& controller) {
    std::shared_ptr<BrowserExtensionProgress> progress(new BrowserExtensionProgress(std::move(sceneID)));
    progress->controller_ = controller;
    std::weak_ptr<BrowserExtensionProgress> weak = progress;
    progress->progressReplaced_ = controller->progressChanges().subscribeToSignal([weak] {
        if (auto self = weak.lock()) self->followProgress();
    });
    progress->followProgress();
    controller->addObserver(progress);
    return progress;
}

namespace {

// A progress without units is done.
double fractionOf(const KRTVimbleExtensionsController::Progress& progress) {
    if (progress.totalUnitCount <= 0) return 1.0;
    return std::min(1.0, double(progress.completedUnitCount.get()) / double(progress.totalUnitCount));
}

}  // namespace

void BrowserExtensionProgress::followProgress() {
    progressAdvanced_.cancel();
    auto controller = controller_.lock();
    auto shown = controller ? controller->creationOrRefinementProgress() : nullptr;
    if (!shown) return fraction.set(std::nullopt);
    fraction.set(fractionOf(*shown));
    std::weak_ptr<BrowserExtensionProgress> weak = weak_from_this();
    progressAdvanced_ = shown->completedUnitCount.observeChanges([weak, shown] {
        if (auto self = weak.lock()) self->fraction.set(fractionOf(*shown));
    });
}

ui::Scene BrowserExtensionProgress::scene() {
    std::weak_ptr<BrowserExtensionProgress> weak = weak_from_this();
    return ui::Scene::WindowGroup(KRTLookUpLocalizedString("Extension Progress"), sceneID_, [weak] {
        auto self = weak.lock();
        return self ? ui::Element(BrowserExtensionProgressView{self}) : ui::Element();
    });
}

void BrowserExtensionProgress::setWindows(ui::AppHost* host, ui::qt::Application* windows) {
    windows_.host = host;
    windows_.windows = windows;
}

void BrowserExtensionProgress::show(std::string what) {
    activity.set(std::move(what));
    followProgress();
    windows_.open(sceneID_, kWindowWidth, kWindowHeight, false);
}

void BrowserExtensionProgress::hide() { windows_.close(sceneID_); }

void BrowserExtensionProgress::didStartCreatingExtension(KRTVimbleExtensionsController&) {
    show(KRTLookUpLocalizedString("Creating extension…"));
}
void BrowserExtensionProgress::didFailToCreateExtension(KRTVimbleExtensionsController&, const std::optional<std::string>&, const std::optional<std::string>&,
                                                        const std::string&, bool) {
    hide();
}
void BrowserExtensionProgress::didFinishCreatingExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&,
                                                          const std::string&, const outside::imaging::ImagePtr&) {
    hide();
}
void BrowserExtensionProgress::didStartRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&,
                                                         const std::string& name, const outside::imaging::ImagePtr&) {
    show(KRTLookUpLocalizedString("Updating extension…") + " " + outside::lm::printableText(name));
}
void BrowserExtensionProgress::didFinishRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&,
                                                          const std::string&, const outside::imaging::ImagePtr&, bool, bool) {
    hide();
}
void BrowserExtensionProgress::didFailToRefineExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&,
                                                        const std::string&, const outside::imaging::ImagePtr&, const std::string&, const std::string&,
                                                        const std::string&) {
    hide();
}
void BrowserExtensionProgress::refinementWasCancelledByUser(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&,
                                                            const std::string&, const outside::imaging::ImagePtr&) {
    hide();
}

ui::Element BrowserExtensionProgressView::body(ui::Context& cx) const {
    const auto done = ui::observe(cx, progress->fraction);
    const auto what = ui::observe(cx, progress->activity);
    return ui::VStack({ui::ProgressView(done.value_or(0.0), ui::Text(what)).accessibilityIdentifier("ExtensionCreationProgress")})
        .padding(16);
}

}  // namespace lumora::browser
