// The creation agent's tools, in the order the agent sees them, each bound to the controller
// through callbacks that hold it weakly (a gone controller gets empty answers):
//
//   find_glyphset_tool, initialize_tool, lookup_documentation_tool, list_files_tool,
//   read_file_tool, write_file_tool, delete_file_tool, validate_extension_tool,
//   [with a page: list_unsafe_variables_tool, probe_unsafe_variables_tool,
//   add_unsafe_css_rule_tool], finished_generation_tool.
//
// Every file path resolves inside the extension's folder; file names starting "unsafe-" belong
// to the variable store and cannot be read or written here; written paths and contents pass the
// output sanitizer.
//
// AccessedDocumentsTracker and the tools are thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/LanguageModel/Tool.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"

namespace KRTVimbleExtensionsCreationAgent {

// The documentation the agent has looked up.
class AccessedDocumentsTracker {
public:
    void record(std::string name);
    std::set<std::string> documents() const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> documents_;
};

struct InitializeArguments {
    std::string name;
    std::string symbol;
    static outside::lm::GenerationSchema generationSchema();
    static outside::Result<InitializeArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
};

}  // namespace KRTVimbleExtensionsCreationAgent

// initialize_tool: the extension's name (through the output sanitizer) and symbol.
class KRTVimbleExtensionsCreationAgentController::InitializeTool
    : public KRTAgentTools::Tooling<KRTVimbleExtensionsCreationAgentController::InitializeTool, KRTVimbleExtensionsCreationAgent::InitializeArguments> {
public:
    using Arguments = KRTVimbleExtensionsCreationAgent::InitializeArguments;
    static constexpr std::string_view kName = "initialize_tool";
    static constexpr std::string_view kSuccessOutput = "Name and symbol set successfully. You may now proceed with extension development.";
    using CompletionHandler = std::function<void(std::string name, std::string symbol)>;

    InitializeTool(CompletionHandler completionHandler, outside::UUID userRequestIdentifier, KRTAgentControllerModel model);
    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

private:
    CompletionHandler completionHandler_;
    outside::UUID userRequestIdentifier_;
    KRTAgentControllerModel model_;
};

namespace KRTVimbleExtensionsCreationAgent {

using InitializeTool = KRTVimbleExtensionsCreationAgentController::InitializeTool;

// `path` (relative; empty for the folder itself) inside the controller's extension folder.
outside::Result<std::filesystem::path> resolveDirectoryPath(const KRTVimbleExtensionsCreationAgentController::ControllerRef& controller,
                                                            const std::string& path, bool requireExistingFile);

// The tool list for `controller`, with the page tools only when `withPage`.
std::vector<std::shared_ptr<outside::lm::Tool>> makeTools(const KRTVimbleExtensionsCreationAgentController::ControllerRef& controller,
                                                         std::shared_ptr<AccessedDocumentsTracker> tracker, bool withPage,
                                                         const KRTVimbleExtensionsCreationAgentController::Environment& environment);

}  // namespace KRTVimbleExtensionsCreationAgent
