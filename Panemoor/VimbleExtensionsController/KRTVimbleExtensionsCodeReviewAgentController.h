// The last gate of every validation of a generated extension: one language-model review of all
// the files of the extension's folder together, beside the documentation the generating agent
// read (and the pages the files themselves call for) and the person's request. The model answers
// with a verdict (ReviewResult); a rejection fails the review with the model's reason.
//
// The same rules say which documentation pages must have been read before a file may be written
// (requiredDocumentation, makePrerequisiteProvider), for the write_file tool of the agents.
//
// The review only reads the folder, never writes to it. One object serves one review, run by one
// caller at a time; the object is a handle, and the review keeps what it needs alive until it
// answers. The prerequisite provider may be called from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/GenerationSchema.h"
#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"
#include "Outside/Velloway/Agents/KRTAgentInstructions.h"

class KRTVimbleExtensionsCodeReviewAgentController {
public:
    struct ReviewResult {
        bool approved = false;
        std::string reason;
        static outside::lm::GenerationSchema generationSchema();
        static outside::Result<ReviewResult> fromGeneratedContent(const outside::lm::GeneratedContent& content);
        bool operator==(const ReviewResult&) const = default;
    };

    // reviewFailed(reason): the error's localized description is the reason itself.
    struct Error {
        static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsCodeReviewAgentController.Error";
        enum class Code : std::int64_t { reviewFailed = 1 };
        static outside::Error reviewFailed(std::string reason);
        // The reason of a reviewFailed error; nothing for any other error.
        static std::optional<std::string> reviewFailedReason(const outside::Error& error);
    };

    // A text a file's content may hold, or a suffix its name may end with, and the page it needs.
    using DocumentationRule = std::pair<std::string_view, std::string_view>;
    static const std::vector<DocumentationRule>& contentRules();
    static const std::vector<DocumentationRule>& fileNameRules();
    // Fetched when a review was given no pages and its files need none.
    static const std::vector<std::string>& fallbackDocumentation();

    // The pages a file needs, each once, in the order the rules find them.
    static std::vector<std::string> requiredDocumentation(std::string_view fileName, std::string_view content);

    // Asynchronous: answers the names of the pages looked up so far.
    using AccessedDocumentation = std::function<void(std::function<void(std::set<std::string>)>)>;
    // Asynchronous: given a file's path and its new content, answers nothing (the write may go
    // ahead) or the message that refuses it.
    using PrerequisiteProvider =
        std::function<void(std::string path, std::string content, std::function<void(std::optional<std::string>)> done)>;
    static PrerequisiteProvider makePrerequisiteProvider(AccessedDocumentation accessedDocumentation);

    // Built once per process.
    static const KRTAgentInstructionsPtr& instructions();

    struct Options {
        // The person's configured model when not given.
        std::optional<KRTAgentControllerModel> model;
        // Where the documentation is (this library's bundle when not given).
        std::optional<outside::Bundle> documentationBundle;
        // Where the review answers (the main queue when not given).
        outside::dispatch::QueuePtr queue;
    };

    explicit KRTVimbleExtensionsCodeReviewAgentController(std::filesystem::path directoryURL, Options options = {});

    const std::filesystem::path& directoryURL() const;

    // The regular files of the folder and its subfolders, hidden entries and the captured page
    // data file left out, in listing order.
    outside::Result<std::vector<std::filesystem::path>> reviewableFileURLs() const;

    // Answers success when the extension passes, Error::reviewFailed when the model rejects it,
    // and any other error (unchanged) when the review could not run.
    void performAggregateReview(std::optional<std::string> userRequest, std::vector<std::string> accessedDocumentation,
                                std::function<void(outside::Status)> done);

    // While a review runs, its metrics now; afterwards those of the last run; nothing before.
    std::optional<KRTAgentControllerMetrics> metrics() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};
