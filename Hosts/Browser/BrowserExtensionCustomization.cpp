#include "Hosts/Browser/BrowserExtensionCustomization.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <iostream>

#include "Hosts/Browser/BrowserExtensionWindow.h"
#include "Hosts/Browser/BrowserWindowOcclusion.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/OcclusionDetectionView.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/UI.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCustomizationWindow.h"

namespace ui = outside::ui;

namespace lumora::browser {
namespace {

class CustomizationDelegate final : public KRTVimbleExtensionsControllerDelegate {
public:
    CustomizationDelegate(std::weak_ptr<KRTWebExtensionsController> controller, std::function<bool()> windowOpen)
        : controller_(std::move(controller)), windowOpen_(std::move(windowOpen)) {}

    std::vector<std::shared_ptr<KRTWebExtensionsController>> allWebExtensionsControllers(KRTVimbleExtensionsController&) override {
        if (auto controller = controller_.lock()) return {controller};
        return {};
    }
    void didRequestAuthorizationForExtensionCreation(KRTVimbleExtensionsController&, std::function<void(bool)> completion) override {
        completion(false);
    }
    // The refinement the person asked for runs once the window has closed for it. While it is
    // open the only request is the one a click on a covered window makes: refused.
    void didRequestAuthorizationForExtensionRefinement(KRTVimbleExtensionsController&, std::function<void(bool)> completion) override {
        completion(!windowOpen_());
    }

private:
    std::weak_ptr<KRTWebExtensionsController> controller_;
    std::function<bool()> windowOpen_;
};

class CustomizationObserver final : public KRTVimbleExtensionsControllerObserver {
public:
    explicit CustomizationObserver(std::function<void(const std::string&)> report) : report_(std::move(report)) {}
    void didStartRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&, const std::string& name,
                                   const outside::imaging::ImagePtr&) override {
        report_("lumora-browser: refining the extension \"" + outside::lm::printableText(name) + "\"");
    }
    void didFinishRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&, const std::string& name,
                                    const outside::imaging::ImagePtr&, bool, bool) override {
        report_("lumora-browser: refined the extension \"" + outside::lm::printableText(name) + "\"");
    }
    void didFailToRefineExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&, const std::string&, const outside::imaging::ImagePtr&,
                                  const std::string& title, const std::string& message, const std::string&) override {
        report_("lumora-browser: " + title + ": " + message);
    }
    void didDeleteExtension(KRTVimbleExtensionsController&) override { report_("lumora-browser: the extension was deleted"); }
    // The person closed the failed refinement's window: the extension stays as it was kept.
    void didCancelExtensionAfterFailure(KRTVimbleExtensionsController&) override { report_("lumora-browser: gave up on the change"); }

private:
    std::function<void(const std::string&)> report_;
};

}  // namespace

std::shared_ptr<BrowserExtensionCustomization> BrowserExtensionCustomization::make(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database,
                                                                                   std::shared_ptr<KRTWebExtensionsController> webExtensionsController,
                                                                                   std::optional<std::filesystem::path> feedbackFolder) {
    std::shared_ptr<BrowserExtensionCustomization> window(new BrowserExtensionCustomization());
    window->webExtensionsController_ = std::move(webExtensionsController);
    if (feedbackFolder) {
        window->feedback_ = std::make_unique<KRTVimbleExtensionFeedbackController>(database);
        window->feedback_->setServiceMaker(KRTVimbleExtensionFeedbackController::serviceKeptIn(std::move(*feedbackFolder)));
    }
    std::weak_ptr<BrowserExtensionCustomization> weak = window;
    KRTVimbleExtensionsController::Environment environment;
    environment.presentCustomizationWindow = [weak](KRTVimbleExtensionsController&, bool isInitialPresentation, bool saved,
                                                    std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage) {
        if (auto self = weak.lock()) self->present(isInitialPresentation, saved, std::move(startingPrompt), std::move(errorMessage));
    };
    window->controller_ = KRTVimbleExtensionsController::make(std::move(database), std::move(environment));
    window->delegate_ = std::make_shared<CustomizationDelegate>(window->webExtensionsController_, [weak] {
        auto self = weak.lock();
        return self && self->isCustomizationWindowOpen();
    });
    window->controller_->setDelegate(window->delegate_);
    window->observer_ = std::make_shared<CustomizationObserver>([weak](const std::string& line) {
        if (auto self = weak.lock()) self->report(line);
    });
    window->controller_->addObserver(window->observer_);
    window->progress_ = BrowserExtensionProgress::make("extension-refinement-progress", window->controller_);
    return window;
}

void BrowserExtensionCustomization::report(const std::string& line) const {
    if (onReport) onReport(line);
    else std::cerr << line << "\n";
}

ui::Scene BrowserExtensionCustomization::scene() {
    auto shown = shown_;
    auto storage = controller_->permissionsStorage();
    return Window(kSceneID, [shown, storage]() -> std::optional<Window::Presentation> {
        if (!shown->bridge || !shown->extension) return std::nullopt;
        auto inputs = KRTVimbleExtensionsCustomizationView::inputsFor(shown->extension, storage, shown->isInitialPresentation,
                                                                      shown->hasExtensionBeenSaved, shown->startingPrompt, shown->errorMessage);
        return Window::Presentation{KRTVimbleExtensionsCustomizationView{std::move(inputs)}, shown->bridge, shown->generation};
    });
}

void BrowserExtensionCustomization::setWindows(ui::AppHost* host, ui::qt::Application* windows) {
    windows_.host = host;
    windows_.windows = windows;
    progress_->setWindows(host, windows);
}

bool BrowserExtensionCustomization::isCustomizationWindowOpen() const {
    return windows_.host && windows_.isOpen(kSceneID);
}

QWidget* BrowserExtensionCustomization::customizationWindow() const {
    auto* host = windows_.host;
    if (!host || !windows_.windows) return nullptr;
    for (std::size_t i = 0; i < host->windowCount(); ++i)
        if (host->windowSceneID(i) == kSceneID)
            if (auto* window = windows_.windows->windowShowing(host->window(i))) return window;
    return nullptr;
}

KRTVimbleExtensionPtr BrowserExtensionCustomization::savedExtensionNamed(const std::string& nameOrIdentifier) const {
    for (const auto& extension : controller_->databaseController()->extensions())
        if (extension && (extension->name() == nameOrIdentifier || extension->id().uuidString() == nameOrIdentifier)) return extension;
    return nullptr;
}

void BrowserExtensionCustomization::showCustomizationWindow(const KRTVimbleExtensionPtr& extension, const outside::webengine::WebViewPtr& page) {
    controller_->showExtensionCustomizationView(extension, page, webExtensionsController_, std::nullopt, std::nullopt, false);
}

void BrowserExtensionCustomization::present(bool isInitialPresentation, bool hasExtensionBeenSaved, std::optional<std::string> startingPrompt,
                                            std::optional<std::string> errorMessage) {
    std::weak_ptr<BrowserExtensionCustomization> weak = shared_from_this();
    KRTVimbleExtensionsCustomizationWindow::Services services;
    // The feedback form goes over this window: it has one while it is shown on the screen, and
    // what it has open over itself (the delete question, the debug sheet) is ended first.
    services.presenter = [weak]() -> std::optional<KRTVimbleExtensionsCustomizationWindow::Presenter> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        QPointer<QWidget> window = self->customizationWindow();
        return KRTVimbleExtensionsCustomizationWindow::Presenter{self, window != nullptr, [window] {
                                                                     if (!window) return;
                                                                     // Ended as a program ends a sheet: even one that
                                                                     // waits for the person's answer.
                                                                     for (auto* dialog : window->window()->findChildren<QDialog*>())
                                                                         if (dialog->isVisible()) dialog->done(QDialog::Rejected);
                                                                 }};
    };
    // The internal issue link opens with the desktop's handler of its scheme.
    services.openURL = [](const std::string& url) { outside::desktop::Workspace::shared()->openURL(url); };
    services.feedbackController = feedback_.get();
    auto bridge = KRTVimbleExtensionsCustomizationWindow::makeBridge(controller_, services);
    if (!bridge) return;
    // A window of its own, not a sheet over the browser's: its dismissal only closes it.
    bridge->dismissBlock.set([weak](KRTVimbleExtensionsController::Bridge::DismissReason) {
        auto self = weak.lock();
        if (!self) return;
        self->windows_.close(kSceneID);
        if (self->windows_.windows) self->windows_.windows->sync();
        self->report("lumora-browser: the extension's customization window was closed");
    });
    shown_->bridge = bridge;
    shown_->extension = controller_->vimbleExtension();
    shown_->isInitialPresentation = isInitialPresentation;
    shown_->hasExtensionBeenSaved = hasExtensionBeenSaved;
    shown_->startingPrompt = std::move(startingPrompt);
    shown_->errorMessage = std::move(errorMessage);
    ++shown_->generation;
    windows_.open(kSceneID, Window::kContentWidth, Window::kContentHeight);
    if (auto* window = customizationWindow()) {
        showAsExtensionWindow(window, Window::style());
        window->installEventFilter(new BrowserWindowOcclusion(window));
        if (window->isActiveWindow()) ui::OcclusionDetectionView::reportForAllViews(false);
    }
    report("lumora-browser: the customization window of \"" + outside::lm::printableText(shown_->extension->name()) + "\" is shown");
}

}  // namespace lumora::browser
