#include "Hosts/Browser/BrowserExtensionAssistant.h"

#include <algorithm>

#include <QMessageBox>
#include <QWidget>

#include <iostream>

#include "Hosts/Browser/BrowserExtensionWindow.h"
#include "Hosts/Browser/BrowserWindowOcclusion.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/OcclusionDetectionView.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/UI.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsAvailability.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsControllerCreationWindow.h"

namespace ui = outside::ui;

namespace lumora::browser {
namespace {

// The browser's side of the controller.
class AssistantDelegate final : public KRTVimbleExtensionsControllerDelegate {
public:
    AssistantDelegate(std::weak_ptr<KRTWebExtensionsController> controller, std::function<bool()> creationWindowOpen)
        : controller_(std::move(controller)), creationWindowOpen_(std::move(creationWindowOpen)) {}

    std::vector<std::shared_ptr<KRTWebExtensionsController>> allWebExtensionsControllers(KRTVimbleExtensionsController&) override {
        if (auto controller = controller_.lock()) return {controller};
        return {};
    }
    // The run the person started from the creation window is granted once that window has
    // closed for it. While the window is open the only request is the one a click on a covered
    // window makes, and this desktop has no way to ask the person outside the window: refused.
    void didRequestAuthorizationForExtensionCreation(KRTVimbleExtensionsController&, std::function<void(bool)> completion) override {
        completion(!creationWindowOpen_());
    }
    void didRequestAuthorizationForExtensionRefinement(KRTVimbleExtensionsController&, std::function<void(bool)> completion) override {
        completion(true);
    }

private:
    std::weak_ptr<KRTWebExtensionsController> controller_;
    std::function<bool()> creationWindowOpen_;
};

class AssistantObserver final : public KRTVimbleExtensionsControllerObserver {
public:
    explicit AssistantObserver(std::function<void(const std::string&)> report) : report_(std::move(report)) {}
    void didStartCreatingExtension(KRTVimbleExtensionsController&) override { report_("lumora-browser: creating the extension"); }
    void didFailToCreateExtension(KRTVimbleExtensionsController&, const std::optional<std::string>& title, const std::optional<std::string>& message,
                                  const std::string&, bool shouldShow) override {
        if (!shouldShow) return report_("lumora-browser: the creation was cancelled");
        report_("lumora-browser: " + title.value_or("") + ": " + message.value_or(""));
    }
    // The person asked for the extension with Create: it is kept (in the store's index, turned
    // on in the profile) and the page loads again so that it runs there, as the command line's
    // create keeps what it made.
    void didFinishCreatingExtension(KRTVimbleExtensionsController& controller, const std::shared_ptr<outside::webengine::WebExtension>&,
                                    const std::string& name, const outside::imaging::ImagePtr&) override {
        // The staged extension the message announces.
        const auto extension = controller.vimbleExtension();
        if (!extension) return report_("lumora-browser: the created extension was not staged");
        const auto shown = outside::lm::printableText(name);
        report_("lumora-browser: created the extension \"" + shown + "\"");
        std::weak_ptr<outside::webengine::WebView> page = controller.webView();
        auto report = report_;
        auto database = controller.databaseController();
        controller.userElectedToSaveExtension([report, shown, page, database, id = extension->id()] {
            // Kept only once its folder moved into the store as the index lists it.
            const auto kept = database->extensions();
            if (std::none_of(kept.begin(), kept.end(), [&](const auto& e) { return e->id() == id; }))
                return report("lumora-browser: the extension \"" + shown + "\" could not be kept");
            report("lumora-browser: kept the extension \"" + shown + "\"");
            if (auto view = page.lock()) view->load(view->url());
        });
    }
    void didFinishRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::webengine::WebExtension>&, const std::string& name,
                                    const outside::imaging::ImagePtr&, bool, bool) override {
        report_("lumora-browser: the extension \"" + outside::lm::printableText(name) + "\" is on the page");
    }
    // The person closed the failure's window: nothing of the attempt is kept.
    void didCancelExtensionAfterFailure(KRTVimbleExtensionsController&) override { report_("lumora-browser: gave up on the extension"); }

private:
    std::function<void(const std::string&)> report_;
};

}  // namespace

std::shared_ptr<BrowserExtensionAssistant> BrowserExtensionAssistant::make(std::shared_ptr<KRTWebExtensionsController> webExtensionsController) {
    std::shared_ptr<BrowserExtensionAssistant> assistant(new BrowserExtensionAssistant());
    assistant->webExtensionsController_ = std::move(webExtensionsController);
    std::weak_ptr<BrowserExtensionAssistant> weak = assistant;
    KRTVimbleExtensionsController::Environment environment;
    environment.presentCreationWindow = [weak](KRTVimbleExtensionsController&, std::optional<std::string> startingPrompt,
                                               std::optional<std::string> errorMessage, std::function<void()> completion) {
        auto self = weak.lock();
        if (!self) return completion();
        self->present(std::move(startingPrompt), std::move(errorMessage), std::move(completion));
    };
    assistant->controller_ = KRTVimbleExtensionsController::make(KRTVimbleExtensionsDatabaseController::shared(), std::move(environment));
    assistant->delegate_ = std::make_shared<AssistantDelegate>(assistant->webExtensionsController_, [weak] {
        auto self = weak.lock();
        return self && self->isCreationWindowOpen();
    });
    assistant->controller_->setDelegate(assistant->delegate_);
    assistant->observer_ = std::make_shared<AssistantObserver>([weak](const std::string& line) {
        if (auto self = weak.lock()) self->report(line);
    });
    assistant->controller_->addObserver(assistant->observer_);
    assistant->progress_ = BrowserExtensionProgress::make("extension-creation-progress", assistant->controller_);
    return assistant;
}

void BrowserExtensionAssistant::report(const std::string& line) const {
    if (onReport) onReport(line);
    else std::cerr << line << "\n";
}

ui::Scene BrowserExtensionAssistant::scene() {
    auto shown = shown_;
    return Window(kSceneID, [shown]() -> std::optional<Window::Presentation> {
        if (!shown->bridge) return std::nullopt;
        return Window::Presentation{KRTVimbleExtensionsCreationView{shown->startingPrompt, shown->errorMessage}, shown->bridge, shown->generation};
    });
}

void BrowserExtensionAssistant::setWindows(ui::AppHost* host, ui::qt::Application* windows) {
    windows_.host = host;
    windows_.windows = windows;
    progress_->setWindows(host, windows);
}

bool BrowserExtensionAssistant::isCreationWindowOpen() const {
    return windows_.host && windows_.isOpen(kSceneID);
}

void BrowserExtensionAssistant::showCreationWindow(const outside::webengine::WebViewPtr& page, std::optional<std::string> startingPrompt) {
    controller_->showExtensionCreationView(page, webExtensionsController_, std::move(startingPrompt), std::nullopt, 0, false);
}

// The alert that says why no extension can be created: application-modal, since the assistant
// has no window of its own yet to hang it on; the person's answer is not needed.
void BrowserExtensionAssistant::showUnavailableAlert(const std::string& title, const std::string& reason) {
    if (!windows_.windows) return;
    auto* alert = new QMessageBox(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(title), QMessageBox::NoButton);
    alert->setInformativeText(QString::fromStdString(reason));
    alert->addButton(QString::fromStdString(KRTLookUpLocalizedString("OK")), QMessageBox::AcceptRole);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}

void BrowserExtensionAssistant::present(std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage,
                                        std::function<void()> completion) {
    auto self = shared_from_this();
    KRTVimbleExtensionsAvailability::checkAvailability([self, startingPrompt, errorMessage, completion](std::optional<KRTVimbleExtensionsAvailability::Error> error) {
        if (error) {
            const auto title = KRTLookUpLocalizedString("Cannot Create Extension");
            const auto reason = KRTVimbleExtensionsAvailability::localizedMessage(*error);
            self->report("lumora-browser: " + title + ": " + reason);
            self->showUnavailableAlert(title, reason);
            return completion();
        }
        auto bridge = self->controller_->makeCreationBridge();
        std::weak_ptr<BrowserExtensionAssistant> weak = self;
        // "Report a Concern" after a failed creation: the feedback form goes over this window.
        KRTVimbleExtensionsCreationWindow::Services services;
        services.presenter = [weak]() -> std::optional<KRTVimbleExtensionsCustomizationWindow::Presenter> {
            auto self = weak.lock();
            if (!self || !self->isCreationWindowOpen()) return std::nullopt;
            return KRTVimbleExtensionsCustomizationWindow::Presenter{self, true, nullptr};
        };
        KRTVimbleExtensionsCreationWindow::installFailureFeedback(*bridge, self->controller_, std::move(services));
        std::weak_ptr<KRTVimbleExtensionsController::Bridge> weakBridge = bridge;
        bridge->dismissBlock.set([weak, weakBridge](KRTVimbleExtensionsController::Bridge::DismissReason reason) {
            auto self = weak.lock();
            if (!self) return;
            // This window stands in for a sheet on the page's window: a person closing it
            // abandons the creation unless it is being tried.
            KRTVimbleExtensionsCreationWindow::dismissed(self->controller_, weakBridge, reason);
            if (reason == KRTVimbleExtensionsController::Bridge::DismissReason::userInitiated)
                self->report("lumora-browser: the extension assistant was closed");
            self->windows_.close(kSceneID);
            if (self->windows_.windows) self->windows_.windows->sync();
        });
        self->shown_->bridge = bridge;
        self->shown_->startingPrompt = startingPrompt;
        self->shown_->errorMessage = errorMessage;
        ++self->shown_->generation;
        self->windows_.open(kSceneID, Window::kContentWidth, Window::kContentHeight);
        if (auto* host = self->windows_.host; host && self->windows_.windows)
            for (std::size_t i = 0; i < host->windowCount(); ++i)
                if (host->windowSceneID(i) == kSceneID)
                    if (auto* window = self->windows_.windows->windowShowing(host->window(i))) {
                        showAsExtensionWindow(window, Window::style());
                        window->installEventFilter(new BrowserWindowOcclusion(window));
                        if (window->isActiveWindow()) ui::OcclusionDetectionView::reportForAllViews(false);
                    }
        self->report("lumora-browser: the extension assistant is shown");
        completion();
    });
}

}  // namespace lumora::browser
