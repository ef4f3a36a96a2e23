#include "Hosts/Browser/BrowserExtensionAssistant.h"

#include <algorithm>


#include <iostream>

#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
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

bool isKept(const KRTVimbleExtensionsDatabaseController& database, const outside::UUID& id) {
    const auto kept = database.extensions();
    return std::any_of(kept.begin(), kept.end(), [&](const auto& e) { return e->id() == id; });
}

class AssistantObserver final : public KRTVimbleExtensionsControllerObserver {
public:
    AssistantObserver(std::function<void(const std::string&)> report, std::function<void()> showStaged)
        : report_(std::move(report)), showStaged_(std::move(showStaged)) {}
    void didStartCreatingExtension(KRTVimbleExtensionsController&) override { report_("lumora-browser: creating the extension"); }
    void didFailToCreateExtension(KRTVimbleExtensionsController&, const std::optional<std::string>& title, const std::optional<std::string>& message,
                                  const std::string&, bool shouldShow) override {
        if (!shouldShow) return report_("lumora-browser: the creation was cancelled");
        report_("lumora-browser: " + title.value_or("") + ": " + message.value_or(""));
    }
    // The new extension is staged: its customization window opens over the page for its first
    // presentation, where the person tries it on the page (Try) or keeps it (Save).
    void didFinishCreatingExtension(KRTVimbleExtensionsController& controller, const std::shared_ptr<outside::desktop::Extension>&,
                                    const std::string& name, const outside::imaging::ImagePtr&) override {
        // The staged extension the message announces.
        if (!controller.vimbleExtension()) return report_("lumora-browser: the created extension was not staged");
        report_("lumora-browser: created the extension \"" + outside::lm::printableText(name) + "\"");
        showStaged_();
    }
    // Tried (or changed) and not kept yet: the customization window opens again, where Save keeps it.
    void didFinishRefiningExtension(KRTVimbleExtensionsController& controller, const std::shared_ptr<outside::desktop::Extension>&, const std::string& name,
                                    const outside::imaging::ImagePtr&, bool, bool) override {
        report_("lumora-browser: the extension \"" + outside::lm::printableText(name) + "\" is on the page");
        const auto staged = controller.vimbleExtension();
        if (staged && !isKept(*controller.databaseController(), staged->id())) showStaged_();
    }
    // The person closed the failure's window: nothing of the attempt is kept.
    void didCancelExtensionAfterFailure(KRTVimbleExtensionsController&) override { report_("lumora-browser: gave up on the extension"); }

private:
    std::function<void(const std::string&)> report_;
    std::function<void()> showStaged_;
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
    assistant->observer_ = std::make_shared<AssistantObserver>(
        [weak](const std::string& line) {
            if (auto self = weak.lock()) self->report(line);
        },
        [weak] {
            if (auto self = weak.lock()) self->showStagedExtension();
        });
    // The customization window of the staged extension has the host's Save under its view.
    assistant->presenter_->frame = [weak](ui::Element view) -> ui::Element {
        auto self = weak.lock();
        if (!self || !std::exchange(self->offersSave_, false)) return view;
        auto save = [weak] {
            // In a later turn: the button closes the window it stands in.
            outside::dispatch::Queue::main()->async([weak] {
                if (auto self = weak.lock()) self->saveStagedExtension();
            });
        };
        return ui::VStack({std::move(view), ui::HStack({ui::Spacer(), ui::Button(KRTLookUpLocalizedString("Save"), save)
                                                                         .accessibilityIdentifier("ExtensionAssistantSaveButton")},
                                                       8)
                                                 .padding(12)},
                          0);
    };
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

void BrowserExtensionAssistant::showStagedExtension() {
    const auto staged = controller_->vimbleExtension();
    if (!staged) return;
    offersSave_ = true;
    // The window is opened for the platform extension object this profile lists for it: the one
    // it runs once the extension was tried, else the one it lists for the record.
    auto listed = staged->desqExtension();
    if (webExtensionsController_) {
        const auto& loaded = webExtensionsController_->extensions();
        if (std::find(loaded.begin(), loaded.end(), listed) == loaded.end()) listed = webExtensionsController_->nsExtension(*staged);
    }
    controller_->showExtensionCustomizationView(listed, controller_->webView(), webExtensionsController_, std::nullopt, std::nullopt,
                                                controller_->isPrivateBrowsing());
}

// Kept as the customization window's save does: in the store's index, loaded and turned on in
// the profile; the page then loads again so that the kept extension runs there.
void BrowserExtensionAssistant::saveStagedExtension() {
    const auto staged = controller_->vimbleExtension();
    if (!staged) return;
    if (presenter_->isOpen()) presenter_->viewWindow()->endAttachedSheet();
    const auto shown = outside::lm::printableText(staged->name());
    std::weak_ptr<outside::webengine::WebView> page = controller_->webView();
    std::weak_ptr<BrowserExtensionAssistant> weak = weak_from_this();
    controller_->userElectedToSaveExtension([weak, shown, page, database = controller_->databaseController(), id = staged->id()] {
        auto self = weak.lock();
        if (!self) return;
        // Kept only once its folder moved into the store as the index lists it.
        if (!isKept(*database, id)) return self->report("lumora-browser: the extension \"" + shown + "\" could not be kept");
        self->report("lumora-browser: kept the extension \"" + shown + "\"");
        if (auto view = page.lock()) view->load(view->url());
    });
}

void BrowserExtensionAssistant::showCreationWindow(const outside::webengine::WebViewPtr& page, std::optional<std::string> startingPrompt) {
    presenter_->holdPage(page);
    controller_->showExtensionCreationView(page, webExtensionsController_, std::move(startingPrompt), std::nullopt, 0, false);
}

}  // namespace lumora::browser
