// lumora-extension-agents: runs the generated-extension helpers on their own. It creates,
// refines, lists and removes generated extensions, draws a generated extension's icon into a PNG, searches the application store for extensions that
// already do what a request asks, and asks the visual feedback agent whether three screenshots
// show a request carried out. The agents run on the language model set up with
// lumora-language-model, or on a recorded transcript (--script FILE).
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "Hosts/ExtensionAgents/GeneratedExtensionCommands.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsVisualFeedbackAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionIcons.h"

namespace {

constexpr const char* kUsage = R"(usage: lumora-extension-agents COMMAND [ARGS]
       lumora-extension-agents --help

  create [--script FILE] [--page URL] [--store DIR] REQUEST
                     a generated extension made for REQUEST (on the page at URL when given),
                     checked, kept in the store; prints: created, identifier, name, folder
  refine [--script FILE] [--page URL] [--store DIR] IDENTIFIER REQUEST
                     the saved extension IDENTIFIER changed as REQUEST asks; prints: refined, ...
  list [--store DIR] the saved generated extensions, one a line: extension, identifier, name, folder
  remove [--store DIR] IDENTIFIER
                     the saved extension IDENTIFIER and its folder removed
  icon SYMBOL COLOUR POINTS FILE.png
                     a generated extension's icon: SYMBOL of the symbol library on COLOUR
                     (red, orange, ..., black) at POINTS by POINTS, written as PNG
  search-store [--script FILE] REQUEST
                     the store's extensions for REQUEST, one a line: item, bundle, name
  visual-feedback [--script FILE] REQUEST DOMAIN BEFORE.png AFTER-LOAD.png AFTER-CLICK.png
                     whether the screenshots show REQUEST done on a page of DOMAIN, as the
                     model judged it, on one line: passed or not passed, the reason (- when
                     the model gave none), the summary (escaped)

The agents run on the model configured with lumora-language-model.

Options:
  --script FILE      run on the recorded transcript FILE instead of the configured model
  --page URL         open URL in the web engine: the agents see and try the extension on it
  --store DIR        the store of generated extensions in DIR instead of the person's own
  --help             print this help

See the manual: man lumora-extension-agents (docs/man/lumora-extension-agents.1.md)
)";

// Screenshots larger than this are not screenshots.
constexpr std::size_t kLargestScreenshot = std::size_t{32} << 20;

int usage() {
    std::cerr << kUsage;
    return 2;
}

int help() {
    std::cout << kUsage;
    return 0;
}

int fail(const std::string& words) {
    std::cerr << "lumora-extension-agents: " << words << "\n";
    return 1;
}

// The configured model, or the transcript's; none when the transcript cannot be read.
std::optional<KRTAgentControllerModel> model(std::vector<std::string>& args, KRTAgentControllerModel configured) {
    if (args.size() < 2 || args[0] != "--script") return configured;
    auto script = outside::lm::Script::fromFile(args[1]);
    args.erase(args.begin(), args.begin() + 2);
    if (!script) {
        std::cerr << "lumora-extension-agents: " << script.error().localizedDescription() << "\n";
        return std::nullopt;
    }
    return KRTAgentControllerModel::custom("scripted", outside::lm::LanguageModel::make(outside::lm::ScriptedBackend::make(std::move(*script))));
}

int drawIcon(const std::vector<std::string>& args) {
    if (args.size() != 4) return usage();
    auto color = KRTVimbleExtension::colorFromRawValue(args[1]);
    if (!color) return fail("no such colour: " + args[1]);
    char* end = nullptr;
    const double points = std::strtod(args[2].c_str(), &end);
    if (!end || *end != '\0' || !(points >= 1 && points <= 1024)) return fail("the size should be a number of points from 1 to 1024");
    auto icon = KRTVimbleExtensionIcons::icon(args[0], *color, {points, points}, nullptr);
    const auto* bitmap = icon ? icon->decodedBitmap() : nullptr;
    auto png = bitmap ? outside::imaging::encodePNG(*bitmap) : std::nullopt;
    if (!png) return fail("the icon could not be drawn");
    if (auto written = outside::writeFileAtomically(args[3], *png); !written) return fail(written.error().localizedDescription());
    return 0;
}

int searchStore(std::vector<std::string> args) {
    auto agentModel = model(args, KRTAgentControllerModel::vimbleExtensionsWareyardSearchTerms());
    if (!agentModel) return 1;
    if (args.size() != 1) return usage();
    KRTWareyardExtensionSearchController::Environment environment;
    environment.model = std::move(*agentModel);
    KRTWareyardExtensionSearchController search("com.zantic.MobileLumora.Extensions", "1", std::move(environment));
    outside::dispatch::Queue::main()->async([&] {
        search.search(args[0], [](outside::Result<KRTWareyardExtensionSearchController::Apps> apps) {
            if (!apps) {
                std::cerr << "lumora-extension-agents: the store search failed: " << apps.error().localizedDescription() << "\n";
                return outside::dispatch::stopMain(1);
            }
            for (const auto& app : *apps)
                std::cout << app->tolvanID().value_or("") << "\t" << app->platformSpecificBundleID().value_or("") << "\t"
                          << app->name().value_or("") << "\n";
            outside::dispatch::stopMain(0);
        });
    });
    return outside::dispatch::runMain(true);
}

// Sees the model's own answer on its way to the agent, so that what is printed is the model's
// verdict as it gave it, and a turn that failed (a rate limit, a refusal, an unreachable
// server) is reported as the failure it was rather than as a verdict.
class ObservedBackend : public outside::lm::LanguageModelBackend {
public:
    explicit ObservedBackend(std::shared_ptr<outside::lm::LanguageModelBackend> inner) : inner_(std::move(inner)) {}
    std::string modelName() const override { return inner_->modelName(); }
    outside::lm::Availability availability() const override { return inner_->availability(); }
    std::shared_ptr<outside::lm::ModelRequestHandle> complete(outside::lm::ModelRequest request,
                                                              outside::lm::ModelTurnCompletion completion) override {
        return inner_->complete(std::move(request), [this, completion = std::move(completion)](outside::Result<outside::lm::ModelTurn> turn) {
            {
                std::lock_guard lock(mutex_);
                last_ = turn;
            }
            completion(std::move(turn));
        });
    }
    std::optional<outside::Result<outside::lm::ModelTurn>> last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    // Counts as the last turn: a sanitizer refused what went to the model or came back.
    void fail(const outside::Error& error) {
        std::lock_guard lock(mutex_);
        last_ = outside::Result<outside::lm::ModelTurn>(error);
    }

private:
    std::shared_ptr<outside::lm::LanguageModelBackend> inner_;
    mutable std::mutex mutex_;
    std::optional<outside::Result<outside::lm::ModelTurn>> last_;
};

// A sanitizer whose refusals are kept, so that a verdict made up for a refused text is not
// printed as the model's.
class ObservedSanitizer : public outside::lm::Sanitizer {
public:
    ObservedSanitizer(std::shared_ptr<outside::lm::Sanitizer> inner, std::shared_ptr<ObservedBackend> backend)
        : inner_(std::move(inner)), backend_(std::move(backend)) {}
    static std::shared_ptr<outside::lm::Sanitizer> wrap(std::shared_ptr<outside::lm::Sanitizer> inner, std::shared_ptr<ObservedBackend> backend) {
        return inner ? std::make_shared<ObservedSanitizer>(std::move(inner), std::move(backend)) : nullptr;
    }
    void scrub(std::string text, outside::lm::SanitizerMetadata metadata, std::function<void(outside::Result<std::string>)> completion) override {
        inner_->scrub(std::move(text), std::move(metadata), [backend = backend_, completion = std::move(completion)](outside::Result<std::string> r) {
            if (!r) backend->fail(r.error());
            completion(std::move(r));
        });
    }

private:
    std::shared_ptr<outside::lm::Sanitizer> inner_;
    std::shared_ptr<ObservedBackend> backend_;
};

// The verdict line as the model gave it: "passed" or "not passed", the reason it named (- for
// none it may name), the summary; every field escaped, so the line stays one line.
std::optional<std::string> modelVerdictLine(const outside::lm::ModelTurn& turn) {
    std::optional<outside::lm::GeneratedContent> content = turn.content;
    if (!content) {
        auto parsed = outside::lm::GeneratedContent::fromJSON(turn.text);
        if (!parsed) return std::nullopt;
        content = std::move(*parsed);
    }
    const auto* passed = content->value().find("passed");
    if (!passed || !passed->asBool()) return std::nullopt;
    std::string reason = "-";
    if (const auto* value = content->value().find("reason"); value && value->asString()) {
        if (visualFeedbackReasonFromRawValue(*value->asString())) reason = *value->asString();
    }
    std::string summary;
    if (const auto* value = content->value().find("summary"); value && value->asString()) summary = *value->asString();
    return std::string(*passed->asBool() ? "passed" : "not passed") + "\t" + reason + "\t" + outside::lm::printableText(summary);
}

// The words of a failure, the runtime's own beneath the agent's (which says which failure).
std::string failureWords(const outside::Error& error) {
    std::string words = error.localizedDescription();
    if (outside::lm::isLanguageModelError(error, outside::lm::LanguageModelErrorCode::RateLimited)) {
        const auto until = outside::lm::retryAfterDate(error);
        words = "the model service is rate limited" + (until ? " until " + until->iso8601() : std::string()) + " (" + words + ")";
    }
    // Down to the runtime's words; the transport's beneath them say the same less plainly.
    for (auto cause = outside::lm::languageModelErrorCode(error) ? nullptr : error.underlyingError(); cause;
         cause = outside::lm::languageModelErrorCode(*cause) ? nullptr : cause->underlyingError()) {
        const std::string more = cause->localizedDescription();
        if (more == words || words.find(more) != std::string::npos) continue;
        if (!words.empty() && words.back() == '.') words.pop_back();
        words += ": " + more;
    }
    return outside::lm::printableText(words);
}

int visualFeedback(std::vector<std::string> args) {
    auto agentModel = model(args, KRTAgentControllerModel::vimbleExtensions());
    if (!agentModel) return 1;
    if (args.size() != 5) return usage();
    std::vector<outside::Data> screenshots;
    for (std::size_t i = 2; i < 5; ++i) {
        auto bytes = outside::readFile(args[i], kLargestScreenshot);
        if (!bytes) return fail(args[i] + ": " + bytes.error().localizedDescription());
        if (!outside::imaging::decodeBitmap(*bytes)) return fail(args[i] + " is not an image");
        screenshots.push_back(std::move(*bytes));
    }
    const auto configured = agentModel->languageModel();
    auto observed = std::make_shared<ObservedBackend>(configured->backend());
    KRTVimbleExtensionsVisualFeedbackAgentController::Environment environment;
    // The sanitizers the agents would use (the agent model's, else the configured model's deny
    // list) go on with the observed model: what is denied is neither sent nor printed.
    auto input = agentModel->inputSanitizer() ? agentModel->inputSanitizer() : configured->promptSanitizer();
    auto output = agentModel->outputSanitizer() ? agentModel->outputSanitizer() : configured->responseSanitizer();
    environment.model = KRTAgentControllerModel::custom(
        agentModel->name(), outside::lm::LanguageModel::make({observed, ObservedSanitizer::wrap(std::move(input), observed),
                                                              ObservedSanitizer::wrap(std::move(output), observed)}));
    environment.queue = outside::dispatch::Queue::main();
    KRTVimbleExtensionsVisualFeedbackAgentController agent(std::move(environment));
    outside::dispatch::Queue::main()->async([&] {
        agent.evaluate(args[0], args[1], screenshots[0], screenshots[1], screenshots[2], [&](outside::Result<VisualFeedbackResult> verdict) {
            agent.finish();
            const auto last = observed->last();
            if (!verdict) {
                // The model's own failure says more than the agent's word for it (a rate limit and until when).
                const auto& error = last && !*last ? last->error() : verdict.error();
                return outside::dispatch::stopMain(fail("the visual check failed: " + failureWords(error)));
            }
            if (!last) return outside::dispatch::stopMain(fail("the visual check failed: the model was not asked"));
            if (!*last) return outside::dispatch::stopMain(fail("the visual check failed: " + failureWords(last->error())));
            auto line = modelVerdictLine(**last);
            if (!line) return outside::dispatch::stopMain(fail("the visual check failed: the model's answer holds no verdict"));
            std::cout << *line << "\n";
            outside::dispatch::stopMain(0);
        });
    });
    return outside::dispatch::runMain(true);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "--help") return help();
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "create" || command == "refine") {
        auto agentModel = model(args, KRTAgentControllerModel::vimbleExtensions());
        if (!agentModel) return 1;
        return command == "create" ? lumora::extensionagents::createExtension(std::move(args), *agentModel)
                                   : lumora::extensionagents::refineExtension(std::move(args), *agentModel);
    }
    if (command == "list") return lumora::extensionagents::listExtensions(std::move(args));
    if (command == "remove") return lumora::extensionagents::removeExtension(std::move(args));
    if (command == "icon") return drawIcon(args);
    if (command == "search-store") return searchStore(std::move(args));
    if (command == "visual-feedback") return visualFeedback(std::move(args));
    return usage();
}
