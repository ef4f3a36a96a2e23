// lumora-extension-agents: runs the generated-extension helpers on their own. It creates,
// refines, lists and removes generated extensions, draws a generated extension's icon into a PNG, searches the application store for extensions that
// already do what a request asks, and asks the visual feedback agent whether three screenshots
// show a request carried out. The agents run on the language model set up with
// lumora-language-model, or on a recorded transcript (--script FILE).
#include <iostream>
#include <string>
#include <vector>

#include "Hosts/ExtensionAgents/GeneratedExtensionCommands.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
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
                     whether the screenshots show REQUEST done on a page of DOMAIN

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
    KRTVimbleExtensionsVisualFeedbackAgentController::Environment environment;
    environment.model = std::move(*agentModel);
    environment.queue = outside::dispatch::Queue::main();
    KRTVimbleExtensionsVisualFeedbackAgentController agent(std::move(environment));
    outside::dispatch::Queue::main()->async([&] {
        agent.evaluate(args[0], args[1], screenshots[0], screenshots[1], screenshots[2], [&](outside::Result<VisualFeedbackResult> verdict) {
            agent.finish();
            if (!verdict) {
                std::cerr << "lumora-extension-agents: the visual check failed: " << verdict.error().localizedDescription() << "\n";
                return outside::dispatch::stopMain(1);
            }
            std::cout << (verdict->passed ? "passed" : "not passed") << "\t" << rawValue(verdict->reason) << "\t" << verdict->summary << "\n";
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
