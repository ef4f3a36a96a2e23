/*
 * Reviews the files of a generated extension in one agent run and answers success or an error that
 * carries the reviewer's reason. A run collects the readable files, works out which documentation
 * pages they call for, fetches those pages one by one, and puts documentation, files and the
 * user's request into a single prompt. The tables that pick the pages also serve a separate check
 * that holds back a file write until its pages have been read. Mutable state sits in a shared
 * object that the callbacks hold, so a run can outlive the controller that started it.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCodeReviewAgentController.h"

#include <algorithm>
#include <mutex>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsFileChecks.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsLookupDocumentation.h"

namespace fs = std::filesystem;
using outside::Result;
using outside::Status;
using outside::log::Priv;
using outside::log::Pub;
using namespace outside::lm;

namespace {

// Reviewed files are read whole; this only bounds memory against a file nobody could review.
constexpr std::size_t kMaximumReviewedFileBytes = std::size_t{16} << 20;

// Three backticks, or one more than the longest run of them in `content`, so that nothing in a
// file can close its block early and speak to the reviewer as the prompt would.
std::string codeFenceFor(const std::string& content) {
    std::size_t longest = 0, run = 0;
    for (char c : content) {
        // Any other character ends the run, so just unbroken backticks count.
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // Content whose longest run is two backticks gets a fence of three; a run of four gets a fence
    // of five. The same string must open and close the block.
    return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

// Removes line breaks at both ends but leaves spaces and tabs, so the indentation of a first line
// survives.
std::string trimLineBreaks(std::string_view text) {
    auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    while (!text.empty() && isBreak(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBreak(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string replaceAll(std::string text, const std::string& what) {
    // An empty search text is found at every position and erasing it changes nothing, so the loop
    // below would not end.
    if (what.empty()) return text;
    // Searching resumes where text was removed, not after it, so directly repeated occurrences go
    // too. With /tmp/ext/ as the text, /tmp/ext/js/a.js becomes js/a.js.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
    return text;
}

}  // namespace

// Shared between the controller and the callbacks of a running review. The folder and options are
// set in the constructor and just read afterwards, so they need no lock; the two agent fields do.
struct KRTVimbleExtensionsCodeReviewAgentController::State {
    fs::path directoryURL;
    Options options;
    mutable std::mutex mutex;
    // Guarded by mutex.
    std::optional<KRTAgentController<ReviewResult>> agentController;
    // The figures of the last finished run, kept because the agent itself is dropped when it ends.
    std::optional<KRTAgentControllerMetrics> agentControllerMetrics;

    outside::dispatch::QueuePtr queue() const { return options.queue ? options.queue : outside::dispatch::Queue::main(); }
};

// ---- ReviewResult and Error ----------------------------------------------------------------

GenerationSchema KRTVimbleExtensionsCodeReviewAgentController::ReviewResult::generationSchema() {
    // The field names here must stay the same as those read in fromGeneratedContent; a renamed
    // field would make the conversion of the agent's answer fail.
    static const GenerationSchema schema(
        "ReviewResult", "",
        {SchemaField::required("reason",
                               "Detailed explanation of why the extension passed or failed review, including which files have "
                               "problems and specific issues found.",
                               SchemaType::string()),
         SchemaField::required("approved", "Whether the file or extension passed review", SchemaType::boolean())});
    return schema;
}

Result<KRTVimbleExtensionsCodeReviewAgentController::ReviewResult>
KRTVimbleExtensionsCodeReviewAgentController::ReviewResult::fromGeneratedContent(const GeneratedContent& content) {
    // Both fields are required: an answer that lacks one, or has it in another type, becomes an
    // error and not a result with a default verdict.
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    auto approved = content.required<bool>("approved");
    if (!approved) return std::move(approved).error();
    return ReviewResult{*approved, std::move(*reason)};
}

outside::Error KRTVimbleExtensionsCodeReviewAgentController::Error::reviewFailed(std::string reason) {
    // The reason is stored as the error's description, which is where reviewFailedReason reads it
    // back.
    return outside::Error::withDescription(std::string(kErrorDomain), std::int64_t(Code::reviewFailed), std::move(reason));
}

std::optional<std::string> KRTVimbleExtensionsCodeReviewAgentController::Error::reviewFailedReason(const outside::Error& error) {
    // Gives nothing for other errors, such as a file that could not be read, so callers can tell a
    // failed review from a review that could not be carried out.
    if (!error.is(kErrorDomain, std::int64_t(Code::reviewFailed))) return std::nullopt;
    return error.localizedDescription();
}

// ---- Required documentation ------------------------------------------------------------------

const std::vector<KRTVimbleExtensionsCodeReviewAgentController::DocumentationRule>&
KRTVimbleExtensionsCodeReviewAgentController::contentRules() {
    // The left text is searched for anywhere in a file, with exact case and no regard for word
    // limits, so a mention in a comment counts as well. Several texts may lead to one page, as
    // browser.menus and browser.contextMenus do.
    static const std::vector<DocumentationRule> rules = {
        {"background.js", "background"},
        {"browser_url_overrides", "browser-url-overrides"},
        {"browser.action", "action"},
        {"browser.alarms", "alarms"},
        {"browser.commands", "commands"},
        {"browser.contextMenus", "menus"},
        {"browser.cookies", "cookies"},
        {"browser.menus", "menus"},
        {"browser.permissions", "permissions"},
        {"browser.runtime", "runtime"},
        {"browser.scripting", "scripting"},
        {"browser.storage", "storage"},
        {"browser.tabs", "tabs"},
        {"browser.windows", "windows"},
        {"chrome_url_overrides", "browser-url-overrides"},
        {"content_scripts", "content-scripts"},
        {"declarativeNetRequest", "declarative-net-request"},
        {"navigator.clipboard", "clipboard"},
        {"options_page", "options-page"},
        {"options_ui", "options-page"},
        {"web_accessible_resources", "web-accessible-resources"},
    };
    return rules;
}

// These are matched against the end of the file name, and all matching rows apply. content.js asks
// for content-scripts and javascript, and a .css file for css and content-scripts, which is why
// .css has two rows.
const std::vector<KRTVimbleExtensionsCodeReviewAgentController::DocumentationRule>&
KRTVimbleExtensionsCodeReviewAgentController::fileNameRules() {
    static const std::vector<DocumentationRule> rules = {
        {"background.js", "background"}, {"content.js", "content-scripts"}, {".css", "css"},
        {".css", "content-scripts"},     {".js", "javascript"},
    };
    return rules;
}

// Used when the pages already read and both rule tables together yield nothing, so that the
// reviewer still has some reference text.
const std::vector<std::string>& KRTVimbleExtensionsCodeReviewAgentController::fallbackDocumentation() {
    static const std::vector<std::string> names = {"manifest", "permissions", "javascript", "css"};
    return names;
}

std::vector<std::string> KRTVimbleExtensionsCodeReviewAgentController::requiredDocumentation(std::string_view fileName,
                                                                                           std::string_view content) {
    std::vector<std::string> pages;
    auto add = [&](std::string_view page) {
        // Needed because different rows can name the same page: a background.js that mentions its
        // own name would otherwise list background twice.
        if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.emplace_back(page);
    };
    for (const auto& [text, page] : contentRules())
        if (content.find(text) != std::string_view::npos) add(page);
    // Folders are cut off first, so a directory name cannot take part in a suffix match.
    auto name = fs::path(fileName).filename().string();
    for (const auto& [suffix, page] : fileNameRules())
        if (endsWith(name, suffix)) add(page);
    return pages;
}

// The returned function answers nothing when a file may be written, else a message for the agent
// naming the pages it still has to read. The set of pages read is asked for anew at each write, so
// a repeated attempt succeeds once the agent has caught up.
KRTVimbleExtensionsCodeReviewAgentController::PrerequisiteProvider
KRTVimbleExtensionsCodeReviewAgentController::makePrerequisiteProvider(AccessedDocumentation accessedDocumentation) {
    return [accessedDocumentation = std::move(accessedDocumentation)](std::string path, std::string content,
                                                                        std::function<void(std::optional<std::string>)> done) {
        auto fileName = fs::path(path).filename().string();
        accessedDocumentation([fileName, content = std::move(content), done = std::move(done)](std::set<std::string> looked) {
            std::string missing;
            for (const auto& page : requiredDocumentation(fileName, content)) {
                if (looked.count(page)) continue;
                // Builds a quoted, comma-separated list. If popup.js needs storage, tabs and
                // javascript and storage has been read, tabs and javascript remain.
                missing += (missing.empty() ? "`" : ", `") + page + "`";
            }
            if (missing.empty()) return done(std::nullopt);
            done("Error: Read required documentation before writing this file: " + missing + ". Then write the file again.");
        });
    };
}

const KRTAgentInstructionsPtr& KRTVimbleExtensionsCodeReviewAgentController::instructions() {
    // Built on the first call and shared by later runs. If the bundle is not found, the
    // instructions are still made, just without a bundle.
    static const KRTAgentInstructionsPtr shared = [] {
        auto bundle = outside::Bundle::named("Panemoor");
        return std::make_shared<KRTAgentInstructions>("Lumora.VimbleExtensions", "Lumora.VimbleExtensions.CodeReview",
                                                      bundle ? std::optional<outside::Bundle>(*bundle) : std::nullopt,
                                                      "VimbleExtensionInstructions/code-review.md");
    }();
    return shared;
}

// ---- The review -------------------------------------------------------------------------------

KRTVimbleExtensionsCodeReviewAgentController::KRTVimbleExtensionsCodeReviewAgentController(fs::path directoryURL, Options options)
    : state_(std::make_shared<State>()) {
    state_->directoryURL = std::move(directoryURL);
    state_->options = std::move(options);
}

const fs::path& KRTVimbleExtensionsCodeReviewAgentController::directoryURL() const { return state_->directoryURL; }

Result<std::vector<fs::path>> KRTVimbleExtensionsCodeReviewAgentController::reviewableFileURLs() const {
    std::error_code error;
    fs::recursive_directory_iterator it(state_->directoryURL, error);
    // A folder that cannot be opened counts as a failed review, while errors met further into the
    // walk are passed on as system errors.
    if (error) return Error::reviewFailed("Failed to enumerate extension directory");
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) return outside::posixError(error.value(), "list", state_->directoryURL);
        const auto& entry = *it;
        // Names with a leading dot are skipped. For a folder such as .git the recursion is
        // switched off too, since skipping the entry alone would still list what is inside it.
        if (entry.path().filename().string().starts_with(".")) {
            if (entry.is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        // The entry itself: a link is not followed, so nothing outside the folder is read.
        bool regular = fs::is_regular_file(entry.symlink_status(error));
        if (error) return outside::posixError(error.value(), "stat", entry.path());
        if (!regular) continue;
        if (KRTVimbleExtensionsTools::unsafeDataFilePattern().matches(entry.path().filename().string())) continue;
        // The order is the one the file system gives and is not sorted, so the sections of the
        // prompt may be ordered differently on another machine.
        files.push_back(entry.path());
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if it were
    // done. Without this test a partly listed folder would pass for a complete one.
    if (error) return outside::posixError(error.value(), "list", state_->directoryURL);
    return files;
}

namespace {

using Controller = KRTVimbleExtensionsCodeReviewAgentController;

// Fetches the pages one after another, then answers the joined text (or the review's failure).
struct DocumentationFetch : std::enable_shared_from_this<DocumentationFetch> {
    std::shared_ptr<KRTVimbleExtensionsTools::LookupDocumentation> lookup;
    std::vector<std::string> names;
    // Index of the page to ask for next; when it equals the number of names the fetch is finished.
    std::size_t next = 0;
    std::string text;
    std::function<void(Result<std::string>)> done;

    // Each answer calls this again, so one lookup is open at a time and the pages are joined in
    // the order of the names. The callback holds a shared pointer to this object, which keeps it
    // alive between pages, so it must be created through make_shared.
    void step() {
        if (next == names.size()) {
            // Each page that arrives adds at least a separator, so the text is empty just when
            // none came back with text. A single missing page is logged and left out, and the
            // review goes on without it.
            if (text.empty()) return done(Controller::Error::reviewFailed("Failed to fetch any documentation for review"));
            return done(std::move(text));
        }
        // The index moves on before the lookup starts, so a page that fails is not asked for again
        // and the chain comes to an end.
        auto name = names[next++];
        lookup->invoke({"Fetching accessed documentation for code review", name},
                       [self = shared_from_this(), name](Result<ToolOutput> output) {
                           if (!output) {
                               Velloway::intelligenceLog().error("Failed to fetch '{}' documentation: {}",
                                                                 {Priv(name), Priv(output.error().localizedDescription())});
                           } else if (const auto* content = output->textContent()) {
                               self->text += "\n---\n\n" + trimLineBreaks(*content) + "\n";
                           }
                           self->step();
                       });
    }
};

}  // namespace

void KRTVimbleExtensionsCodeReviewAgentController::performAggregateReview(std::optional<std::string> userRequest,
                                                                          std::vector<std::string> accessedDocumentation,
                                                                          std::function<void(Status)> done) {
    // The callbacks below capture this copy and not the controller, so the controller may be
    // destroyed while the review runs.
    auto state = state_;
    auto queue = state->queue();
    // Failures up to the start of the agent are posted to the queue, so the caller's completion
    // does not run inside this call even when the first file cannot be read.
    auto fail = [queue, done](outside::Error error) { queue->async([done, error = std::move(error)] { done(error); }); };

    auto files = reviewableFileURLs();
    if (!files) return fail(std::move(files).error());
    Velloway::intelligenceLog().debug("Performing aggregate code review of {} files", {Pub(std::int64_t(files->size()))});

    std::string combined, fileList, sections;
    // The folder is often named with a final "/" (`folder / ""`); the listed files carry one "/".
    auto prefix = state->directoryURL.string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    prefix += "/";
    for (const auto& file : *files) {
        auto bytes = outside::readFile(file, kMaximumReviewedFileBytes);
        if (!bytes) return fail(std::move(bytes).error());
        std::string content(bytes->begin(), bytes->end());
        // The content goes into a text prompt, so one file that is not valid UTF-8 ends the whole
        // review with an error that names the file.
        if (!outside::coding::isValidUTF8(content)) return fail(outside::posixError(EILSEQ, "read as UTF-8 text", file));
        // The line break keeps the end of one file and the start of the next from forming a rule's
        // text together, since no rule contains a line break.
        combined += content + "\n";
        auto relative = replaceAll(file.string(), prefix);
        // A name on one line: a line break in it could start a section of the prompt.
        std::replace_if(relative.begin(), relative.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        fileList += "- " + relative + "\n";
        const std::string fence = codeFenceFor(content);
        sections += "\n## File: " + relative + "\n\n" + fence + "\n" + trimLineBreaks(content) + "\n" + fence + "\n";
    }

    // Starts from the pages read during creation and adds those the files themselves call for. The
    // set drops duplicates and sorts by name, so the same pages are fetched in the same order from
    // run to run.
    std::set<std::string> required(accessedDocumentation.begin(), accessedDocumentation.end());
    for (const auto& [text, page] : contentRules())
        if (combined.find(text) != std::string::npos) required.emplace(page);
    for (const auto& [suffix, page] : fileNameRules())
        for (const auto& file : *files)
            if (endsWith(file.filename().string(), suffix)) required.emplace(page);

    auto fetch = std::make_shared<DocumentationFetch>();
    // The callback given to the lookup lets it proceed at once and records nothing, so these
    // fetches do not count as pages read by an agent.
    fetch->lookup = std::make_shared<KRTVimbleExtensionsTools::LookupDocumentation>(
        [](std::string, std::function<void()> accessed) { accessed(); }, state->options.documentationBundle);
    if (required.empty()) {
        Velloway::intelligenceLog().error("No documentation was accessed during extension creation - using fallback minimal set", {});
        fetch->names = fallbackDocumentation();
    } else {
        fetch->names.assign(required.begin(), required.end());
        std::string joined;
        for (const auto& name : fetch->names) joined += (joined.empty() ? "" : ", ") + name;
        Velloway::intelligenceLog().debug("Fetching {} documentation files for review: {}",
                                          {Pub(std::int64_t(fetch->names.size())), Priv(joined)});
    }

    // Runs after this function may have returned, so the file list, sections and request are
    // captured by value.
    fetch->done = [state, fail, done, fileList, sections, userRequest](Result<std::string> documentation) {
        if (!documentation) return fail(std::move(documentation).error());
        // Documentation comes first, then the files, then the request. Without a request its
        // heading stays and the text below it is empty.
        std::string prompt =
            "# Reference Documentation\n\nYou have been provided with the following Lumora Web Extension documentation to guide "
            "your review.\nUse this documentation to understand what is correct, what APIs are supported, and what permissions "
            "are valid.\n\n" +
            trimLineBreaks(*documentation) + "\n\n---\n\n# Files to Review\n\n" + fileList + "\n" + trimLineBreaks(sections) +
            "\n\n---\n\n# User's Request\n\n" + userRequest.value_or("");

        KRTAgentController<ReviewResult>::Configuration c{state->options.model.value_or(KRTAgentControllerModel::vimbleExtensions())};
        c.cachePolicy = CachePolicy::PerSession;
        c.description = "Reviews all files from a Lumora Web Extension together for security and safety issues.";
        c.instructions = instructions();
        c.toolChoice = ToolChoice::Automatic;
        c.parallelToolExecution = false;
        c.thoughtBudget = ThoughtBudget::Low;
        c.queue = state->queue();
        KRTAgentController<ReviewResult> agent(std::move(c));
        {
            // A copy is stored before the run starts, so metrics() can already answer from a
            // review that is in progress.
            std::lock_guard lock(state->mutex);
            state->agentController.emplace(agent);
        }
        agent.runFirst(std::move(prompt), [state, agent, done](Result<std::optional<ReviewResult>> result) mutable {
            agent.finish();
            {
                // Dropping the agent and keeping its figures happen under one lock, so metrics()
                // on another thread sees either the running agent or the final figures, not a gap
                // between them.
                std::lock_guard lock(state->mutex);
                state->agentController.reset();
                state->agentControllerMetrics = agent.metrics();
            }
            // An error of the run itself is passed on as it is, not wrapped as a failed review,
            // which keeps it apart from a verdict.
            if (!result) return done(std::move(result).error());
            if (!*result || (*result)->approved) {
                Velloway::intelligenceLog().debug("Code review passed: {}", {Priv(*result ? (*result)->reason : "No reason given.")});
                return done(Status::success());
            }
            Velloway::intelligenceLog().error("Code review failed: {}", {Priv((*result)->reason)});
            // The reviewer's own words become the error's description, so a caller can get them
            // back through reviewFailedReason.
            done(Error::reviewFailed((*result)->reason));
        });
    };
    // Starts the chain; the callbacks keep the fetch alive after the local pointer is gone.
    fetch->step();
}

// Reads from the running agent if there is one, else gives the figures of the last finished run.
// Before the first agent starts there are none, which includes a review that is still fetching
// pages.
std::optional<KRTAgentControllerMetrics> KRTVimbleExtensionsCodeReviewAgentController::metrics() const {
    std::lock_guard lock(state_->mutex);
    if (state_->agentController) return state_->agentController->metrics();
    return state_->agentControllerMetrics;
}
