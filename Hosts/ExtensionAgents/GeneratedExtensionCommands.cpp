#include "Hosts/ExtensionAgents/GeneratedExtensionCommands.h"

#include <iostream>
#include <memory>

#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/ViewController.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

namespace lumora::extensionagents {

namespace {

namespace we = outside::webengine;
using Controller = KRTVimbleExtensionsController;
using outside::lm::printableText;

// A page that has not loaded by then is not going to.
constexpr auto kPageLoadDeadline = std::chrono::seconds(60);

struct Options {
    std::optional<std::string> page;
    std::optional<std::filesystem::path> store;
    std::vector<std::string> operands;
};

// The options before the operands; none when an option is unknown or lacks its value.
std::optional<Options> parse(std::vector<std::string> args, bool takesPage) {
    Options options;
    std::size_t i = 0;
    for (; i < args.size() && args[i].starts_with("--"); i += 2) {
        if (args[i] == "--") {
            ++i;
            break;
        }
        if (i + 1 >= args.size()) return std::nullopt;
        if (args[i] == "--page" && takesPage)
            options.page = args[i + 1];
        else if (args[i] == "--store")
            options.store = args[i + 1];
        else
            return std::nullopt;
    }
    options.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())), args.end());
    return options;
}

int usageError() {
    std::cerr << "lumora-extension-agents: wrong arguments (see lumora-extension-agents --help)\n";
    return 2;
}

int fail(const std::string& words) {
    std::cerr << "lumora-extension-agents: " << printableText(words) << "\n";
    return 1;
}

std::shared_ptr<KRTVimbleExtensionsDatabaseController> store(const Options& options) {
    if (!options.store) return KRTVimbleExtensionsDatabaseController::shared();
    return std::make_shared<KRTVimbleExtensionsDatabaseController>(std::filesystem::absolute(*options.store));
}

// One result line: the extension's identifier, name and folder.
void printExtension(const char* what, const KRTVimbleExtension& extension) {
    std::cout << what << "\t" << extension.id().uuidString() << "\t" << printableText(extension.name()) << "\t"
              << printableText(extension.baseURL().string()) << "\n";
}

KRTVimbleExtensionPtr savedExtension(KRTVimbleExtensionsDatabaseController& database, const std::string& identifier) {
    auto id = outside::UUID::fromString(identifier);
    if (!id) return nullptr;
    for (const auto& extension : database.extensions())
        if (extension->id() == *id) return extension;
    return nullptr;
}

// The agents the controller makes itself (creation, refinement and the policy check before a
// refinement) run on the configured model: the model this command runs on stands in for it in
// this process.
std::shared_ptr<Controller> controllerOn(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database, const KRTAgentControllerModel& model) {
    KRTAgentControllerModel::replaceConfigured(KRTAgentControllerModel::Kind::vimbleExtensions, model);
    return Controller::make(std::move(database));
}

using GenerationError = KRTVimbleExtensionsTools::GenerationError;

// The title of a creation that failed, as the controller words it for the person.
std::string creationErrorTitle() { return KRTLookUpLocalizedString("Unable to create Vimble Extension"); }

// A policy check that could not judge the request, in the person's words: an unreachable model
// service asks them to check the connection.
std::string policyFailureMessage(const outside::Error& error) {
    const auto agentError = KRTAgentControllerError::fromError(error);
    const bool offline = agentError && agentError->kind() == KRTAgentControllerError::Kind::networkError;
    return GenerationError::userMessage(offline ? GenerationError::Code::networkError : GenerationError::Code::unknown);
}

// Windows that are made and shown to no one.
struct UnseenWindows final : outside::ui::WindowServer {
    struct Window final : outside::ui::StandaloneWindow {
        void setContentViewController(outside::ui::Element) override {}
        void center() override {}
        void makeKeyAndOrderFront() override {}
        void close() override {}
    };
    std::shared_ptr<outside::ui::StandaloneWindow> makeWindow(const outside::ui::WindowStyle&, std::string) override { return std::make_shared<Window>(); }
    void runModalAlert(outside::ui::AlertMessage) override {}
};

// Tells the command's end: the result line, or the controller's words for a failure.
class Reporter final : public KRTVimbleExtensionsControllerObserver {
public:
    void didFailToCreateExtension(Controller&, const std::optional<std::string>& title, const std::optional<std::string>& message, const std::string&,
                                  bool shown) override {
        if (!shown) return end(fail("the creation was cancelled"));
        end(fail(title.value_or("") + ": " + message.value_or("")));
    }
    void didFinishCreatingExtension(Controller& controller, const std::shared_ptr<outside::desktop::Extension>&, const std::string&,
                                    const outside::imaging::ImagePtr&) override {
        // The staged extension the message announces.
        if (auto staged = controller.vimbleExtension()) return keep(controller, staged, "created");
        end(fail("the created extension was not staged"));
    }
    void didFinishRefiningExtension(Controller& controller, const std::shared_ptr<outside::desktop::Extension>&, const std::string&,
                                    const outside::imaging::ImagePtr&, bool, bool) override {
        // The staged extension the message announces.
        if (auto staged = controller.vimbleExtension()) return keep(controller, staged, "refined");
        end(fail("the refined extension was not staged"));
    }
    void didFailToRefineExtension(Controller&, const std::shared_ptr<outside::desktop::Extension>&, const std::string&, const outside::imaging::ImagePtr&, const std::string& title,
                                  const std::string& message, const std::string&) override {
        end(fail(title + ": " + message));
    }
    void refinementWasCancelledByUser(Controller&, const std::shared_ptr<outside::desktop::Extension>&, const std::string&, const outside::imaging::ImagePtr&) override {
        end(fail("the refinement was cancelled"));
    }

private:
    void keep(Controller& controller, const KRTVimbleExtensionPtr& extension, const char* what) {
        auto database = controller.databaseController();
        controller.userElectedToSaveExtension([database, id = extension->id(), what] {
            // The kept extension's folder is the one it moved to in the store.
            for (const auto& kept : database->extensions())
                if (kept->id() == id) {
                    printExtension(what, *kept);
                    return outside::dispatch::stopMain(0);
                }
            end(fail("the extension could not be kept"));
        });
    }
    static void end(int status) { outside::dispatch::stopMain(status); }
};

// Opens `url` in a view of the engine; calls `ready` with the view, or ends the program.
void openPage(const std::string& url, std::function<void(we::WebViewPtr)> ready) {
    we::setChromiumExtensionsEnabled(true);
    we::WebViewConfiguration configuration;
    configuration.websiteDataStore = we::WebsiteDataStore::nonPersistentDataStore();
    auto view = we::WebView::make({0, 0, 1024, 768}, configuration);
    auto answered = std::make_shared<bool>(false);
    view->load(url, [view, ready, answered](outside::Status status) {
        if (std::exchange(*answered, true)) return;
        if (!status) {
            fail("the page could not be opened: " + status.error().localizedDescription());
            return outside::dispatch::stopMain(1);
        }
        ready(view);
    });
    outside::dispatch::Queue::main()->after(kPageLoadDeadline, [answered] {
        if (std::exchange(*answered, true)) return;
        fail("the page did not load in time");
        outside::dispatch::stopMain(1);
    });
}

void withPage(const std::optional<std::string>& url, std::function<void(we::WebViewPtr)> ready) {
    if (!url) return ready(nullptr);
    openPage(*url, std::move(ready));
}

}  // namespace

int createExtension(std::vector<std::string> args, const KRTAgentControllerModel& model) {
    auto options = parse(std::move(args), true);
    if (!options || options->operands.size() != 1) return usageError();
    const std::string request = options->operands[0];
    auto controller = controllerOn(store(*options), model);
    auto reporter = std::make_shared<Reporter>();
    controller->addObserver(reporter);
    // The policy check the creation view makes before it creates, on the model the controller
    // runs on (in place of the configured one).
    auto policy = std::make_shared<KRTVimbleExtensionsCreationPolicyAgentController>();
    outside::dispatch::Queue::main()->async([&] {
        withPage(options->page, [&, controller](we::WebViewPtr view) {
            controller->configure(view, nullptr);
            // The person submitted the request: the creation attempt starts.
            controller->ensureCreationFunnelTracker();
            policy->evaluateRequest(request, {}, controller->currentPageDomain(),
                                    [&, controller, view](outside::Result<KRTVimbleExtensionsPolicyResult> result) {
                if (!result) {
                    controller->reportInitialPolicyCheckFailure(result.error(), nullptr);
                    fail(creationErrorTitle() + ": " + policyFailureMessage(result.error()));
                    return outside::dispatch::stopMain(1);
                }
                if (!result->approved) {
                    KRTVimbleExtensionsCreationPolicyAgentController::Error violation;
                    violation.kind = KRTVimbleExtensionsCreationPolicyAgentController::Error::Kind::policyViolation;
                    violation.generationError = {result->errorCode.value_or(GenerationError::Code::unknown), result->reason};
                    controller->reportInitialPolicyCheckFailure(violation.toError(), nullptr);
                    fail(creationErrorTitle() + ": " + violation.generationError.userMessage());
                    return outside::dispatch::stopMain(1);
                }
                // The view is kept while the creation runs on its page.
                controller->runExtensionCreation(request, {}, [view] {});
            });
        });
    });
    return outside::dispatch::runMain(true);
}

int refineExtension(std::vector<std::string> args, const KRTAgentControllerModel& model) {
    auto options = parse(std::move(args), true);
    if (!options || options->operands.size() != 2) return usageError();
    auto database = store(*options);
    auto extension = savedExtension(*database, options->operands[0]);
    if (!extension) return fail("no generated extension with the identifier " + options->operands[0]);
    const std::string request = options->operands[1];
    auto controller = controllerOn(database, model);
    auto reporter = std::make_shared<Reporter>();
    controller->addObserver(reporter);
    // The customization window opens on windows no one sees: the command line has no screen.
    outside::ui::WindowServer::setShared(std::make_shared<UnseenWindows>());
    outside::dispatch::Queue::main()->async([&] {
        withPage(options->page, [controller, extension, request](we::WebViewPtr view) {
            // Opened for customizing as the browser opens a saved extension, then refined.
            controller->showExtensionCustomizationView(extension->desqExtension(), view, nullptr, std::nullopt, std::nullopt, false);
            controller->runExtensionRefinement(request, [view](std::optional<outside::Error>) {});
        });
    });
    return outside::dispatch::runMain(true);
}

int listExtensions(std::vector<std::string> args) {
    auto options = parse(std::move(args), false);
    if (!options || !options->operands.empty()) return usageError();
    for (const auto& extension : store(*options)->extensions()) printExtension("extension", *extension);
    return 0;
}

int removeExtension(std::vector<std::string> args) {
    auto options = parse(std::move(args), false);
    if (!options || options->operands.size() != 1) return usageError();
    auto database = store(*options);
    auto extension = savedExtension(*database, options->operands[0]);
    if (!extension) return fail("no generated extension with the identifier " + options->operands[0]);
    outside::dispatch::Queue::main()->async([&] {
        database->deleteExtension(extension, [] { outside::dispatch::stopMain(0); });
    });
    const int status = outside::dispatch::runMain(true);
    if (status == 0) printExtension("removed", *extension);
    return status;
}

}  // namespace lumora::extensionagents
