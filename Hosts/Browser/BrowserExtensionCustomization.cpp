/*
 * Wires one extensions controller to a window that customizes a saved extension, and turns what
 * happens there into text lines. make builds the controller, the presenter, the delegate, the
 * observer and the progress window, and the finished object owns them all. showCustomizationWindow
 * gives the page to the presenter and then has the controller show the view. The controller puts
 * its authorization questions to the delegate and its events to the observer, and both reach back
 * to the window through weak callbacks. Events and the presenter's shown notice end in report.
 */
#include "Hosts/Browser/BrowserExtensionCustomization.h"

#include <QWidget>

#include <iostream>

#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/UI.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"

namespace ui = outside::ui;

namespace lumora::browser {
namespace {

// Answers the controller's questions from two things handed in at construction, so it needs no
// knowledge of the window class. Both authorization answers are given before the method returns;
// no completion is kept for later.
class CustomizationDelegate final : public KRTVimbleExtensionsControllerDelegate {
public:
    CustomizationDelegate(std::weak_ptr<KRTWebExtensionsController> controller, std::function<bool()> windowOpen)
        : controller_(std::move(controller)), windowOpen_(std::move(windowOpen)) {}

    std::vector<std::shared_ptr<KRTWebExtensionsController>> allWebExtensionsControllers(KRTVimbleExtensionsController&) override {
        // Once the web extensions controller is gone the list is empty, so a caller never gets a
        // null entry from here.
        if (auto controller = controller_.lock()) return {controller};
        return {};
    }
    void didRequestAuthorizationForExtensionCreation(KRTVimbleExtensionsController&, std::function<void(bool)> completion) override {
        // Creation is refused whatever the window's state; this delegate can grant only
        // refinements.
        completion(false);
    }
    // The refinement the person asked for runs once the window has closed for it. While it is
    // open the only request is the one a click on a covered window makes: refused.
    void didRequestAuthorizationForExtensionRefinement(KRTVimbleExtensionsController&, std::function<void(bool)> completion) override {
        completion(!windowOpen_());
    }

private:
    std::weak_ptr<KRTWebExtensionsController> controller_;
    // Called again for each request, because the window opens and closes during the delegate's
    // life. A value stored at construction would go stale.
    std::function<bool()> windowOpen_;
};

// Formats each event as one line and passes it to the callback. It holds no state about the
// extension, so events need no particular order here.
class CustomizationObserver final : public KRTVimbleExtensionsControllerObserver {
public:
    explicit CustomizationObserver(std::function<void(const std::string&)> report) : report_(std::move(report)) {}
    void didStartRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&, const std::string& name,
                                   const outside::imaging::ImagePtr&) override {
        report_("lumora-browser: refining the extension \"" + outside::lm::printableText(name) + "\"");
    }
    void didFinishRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&, const std::string& name,
                                    const outside::imaging::ImagePtr&, bool, bool) override {
        report_("lumora-browser: refined the extension \"" + outside::lm::printableText(name) + "\"");
    }
    void didFailToRefineExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&, const std::string&, const outside::imaging::ImagePtr&,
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
    // The constructor is private, which rules out std::make_shared; new works because make is a
    // member.
    std::shared_ptr<BrowserExtensionCustomization> window(new BrowserExtensionCustomization());
    // The parameter is empty after this move, so the code below reads the member instead.
    window->webExtensionsController_ = std::move(webExtensionsController);
    if (feedbackFolder)
        KRTVimbleExtensionFeedbackController::sharedController().setServiceMaker(KRTVimbleExtensionFeedbackController::serviceKeptIn(std::move(*feedbackFolder)));
    // The callbacks below are stored in objects the window owns. Capturing the shared pointer
    // there would form a cycle, such as window to presenter to onShown and back to window, and the
    // window would never be destroyed.
    std::weak_ptr<BrowserExtensionCustomization> weak = window;
    window->controller_ = KRTVimbleExtensionsController::make(std::move(database));
    window->presenter_ = BrowserExtensionPresenter::make(kSceneID, Window::localizedTitle(), Window::style());
    window->presenter_->onShown = [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Looked up when the window is shown, not when make runs, as no extension has been chosen
        // by then. With none, the line has an empty name between its quotes.
        const auto extension = self->controller_->vimbleExtension();
        self->report("lumora-browser: the customization window of \"" + outside::lm::printableText(extension ? extension->name() : "") + "\" is shown");
    };
    window->delegate_ = std::make_shared<CustomizationDelegate>(window->webExtensionsController_, [weak] {
        auto self = weak.lock();
        return self && self->isCustomizationWindowOpen();
    });
    window->controller_->setDelegate(window->delegate_);
    window->observer_ = std::make_shared<CustomizationObserver>([weak](const std::string& line) {
        if (auto self = weak.lock()) self->report(line);
    });
    window->controller_->addObserver(window->observer_);
    // Needs controller_ to be set already, since the progress window is built on that same
    // controller.
    window->progress_ = BrowserExtensionProgress::make("extension-refinement-progress", window->controller_);
    return window;
}

void BrowserExtensionCustomization::report(const std::string& line) const {
    // onReport is read for every line, so a host can set it after make returns and still receive
    // the lines that follow.
    if (onReport) onReport(line);
    else std::cerr << line << "\n";
}

ui::Scene BrowserExtensionCustomization::scene() { return presenter_->scene(); }

void BrowserExtensionCustomization::setWindows(ui::AppHost* host, ui::qt::Application* windows) {
    presenter_->setWindows(host, windows);
    progress_->setWindows(host, windows);
}

bool BrowserExtensionCustomization::isCustomizationWindowOpen() const { return presenter_->isOpen(); }

// Compares exactly, case included, and returns the first match in the database's order. If two
// extensions are both named "Dim", that name gives the one listed first, and the other can be
// reached by its identifier. Null entries are skipped.
KRTVimbleExtensionPtr BrowserExtensionCustomization::savedExtensionNamed(const std::string& nameOrIdentifier) const {
    for (const auto& extension : controller_->databaseController()->extensions())
        if (extension && (extension->name() == nameOrIdentifier || extension->id().uuidString() == nameOrIdentifier)) return extension;
    return nullptr;
}

// With a web extensions controller, the extension is translated to the object that controller
// lists for it; without one, the extension's own platform object is used. A null extension becomes
// a null `listed`, which is still passed on to the controller.
void BrowserExtensionCustomization::showCustomizationWindow(const KRTVimbleExtensionPtr& extension, const outside::webengine::WebViewPtr& page) {
    // Comes before the show call because the presenter has to hold the page by the time the
    // controller presents over it.
    presenter_->holdPage(page);
    // The window is opened for the platform extension object this profile lists for it.
    const auto listed = !extension ? nullptr : webExtensionsController_ ? webExtensionsController_->nsExtension(*extension) : extension->desqExtension();
    controller_->showExtensionCustomizationView(listed, page, webExtensionsController_, std::nullopt, std::nullopt, false);
}

}  // namespace lumora::browser
