#include "Hosts/Browser/BrowserExtensionAssistant.h"

#include <algorithm>


#include <iostream>

#include "Outside/LanguageModel/PrintableText.h"
#include "Hosts/Browser/BrowserExtensionPresenter.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/UI.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"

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
    void didFinishCreatingExtension(KRTVimbleExtensionsController& controller, const std::shared_ptr<outside::desktop::Extension>&,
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
    void didFinishRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&, const std::string& name,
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
    assistant->controller_ = KRTVimbleExtensionsController::make(KRTVimbleExtensionsDatabaseController::shared());
    assistant->presenter_ = BrowserExtensionPresenter::make(kSceneID, Window::localizedTitle(), Window::style());
    assistant->presenter_->onShown = [weak] {
        if (auto self = weak.lock()) self->report("lumora-browser: the extension assistant is shown");
    };
    assistant->presenter_->onAlert = [weak](const ui::AlertMessage& alert) {
        if (auto self = weak.lock()) self->report("lumora-browser: " + alert.messageText + ": " + alert.informativeText);
    };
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

ui::Scene BrowserExtensionAssistant::scene() { return presenter_->scene(); }

void BrowserExtensionAssistant::setWindows(ui::AppHost* host, ui::qt::Application* windows) {
    presenter_->setWindows(host, windows);
    progress_->setWindows(host, windows);
}

bool BrowserExtensionAssistant::isCreationWindowOpen() const { return presenter_->isOpen(); }

void BrowserExtensionAssistant::showCreationWindow(const outside::webengine::WebViewPtr& page, std::optional<std::string> startingPrompt) {
    presenter_->holdPage(page);
    controller_->showExtensionCreationView(page, webExtensionsController_, std::move(startingPrompt), std::nullopt, 0, false);
}

}  // namespace lumora::browser
