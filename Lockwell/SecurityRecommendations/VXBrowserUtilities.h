// Asks a running web browser for the address of the page it shows in front: a short
// application script tells the browser (named by its program's path) to return the URL of the
// current tab of its first window, or, where its vocabulary has no current tab, of the active
// tab. The scripts run off the main queue; the compact password list uses the address to find
// the accounts that match the page.
//
// No state; currentActiveTabURL may be called from any thread, and answers exactly once, from
// the work item that ran the scripts.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/SecurityRecommendations/VXZanticScriptExecutionError.h"
#include "Outside/Base/URL.h"

struct VXBrowserUtilities {
    struct URLScriptTemplate {
        enum class Kind { currentTab, activeTab };
        Kind kind = Kind::currentTab;
        std::string path;

        static URLScriptTemplate currentTab(std::string path) { return {Kind::currentTab, std::move(path)}; }
        static URLScriptTemplate activeTab(std::string path) { return {Kind::activeTab, std::move(path)}; }
        // The program: if the application at `path` runs, tell it to return its front tab's URL.
        std::string scriptSource() const;
        friend bool operator==(const URLScriptTemplate&, const URLScriptTemplate&) = default;
    };

    // Every attempt failed; the errors of the attempts that ran, in their order (the attempts
    // whose script could not be made leave none).
    struct VXZanticScriptExecutionError {
        using AttemptError = std::variant<::VXZanticScriptExecutionError, VXZanticScriptInvalidOutputError>;
        std::vector<AttemptError> errors;

        static VXZanticScriptExecutionError executionErrors(std::vector<AttemptError> errors) { return {std::move(errors)}; }
        friend bool operator==(const VXZanticScriptExecutionError&, const VXZanticScriptExecutionError&) = default;
    };

    using Outcome = std::variant<outside::URL, VXZanticScriptExecutionError>;
    static void currentActiveTabURL(const std::filesystem::path& forBrowserAt, std::function<void(Outcome)> completion);
};
