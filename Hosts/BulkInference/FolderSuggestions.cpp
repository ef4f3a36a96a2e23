/*
 * Turns a JSON list of folders and their bookmark addresses into a scored run of the folder
 * suggestion evaluator. The entry point builds one Evaluation, whose read method fetches page
 * contexts one index at a time and then calls evaluate. The evaluator's results come back through
 * the shared analytics logger, not as return values, so the recorder is installed before the tests
 * start and read after they end. The callbacks hold the Evaluation by shared pointer, which keeps
 * it alive between the asynchronous steps.
 */
#include "Hosts/BulkInference/FolderSuggestions.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/BulkInference/KRTFolderSuggestionManagerEvaluator.h"
#include "Panemoor/InPageScripting/PageContext/KRTPageContextProvider.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"

namespace lumora::bulk_inference {

namespace {

using json = nlohmann::ordered_json;
using outside::Error;
namespace Eval = KRTFolderSuggestionManagerEvaluator;

Error foldersError(const std::string& description) { return Error::withDescription("lumora-bulk-inference", 4, description); }

// A bookmark (its address) or a folder (its title); the same object is the same item.
class Bookmark : public KRTBookmarksClusterItem {
public:
    // The identifier is random for each object, so one address listed in two folders gives two
    // items with separate entries in the maps keyed by uuidString.
    Bookmark(std::string url, std::shared_ptr<KRTPageContext> context) : url_(std::move(url)), uuid_(outside::UUID::random().uuidString()), context_(std::move(context)) {}
    std::shared_ptr<KRTPageContext> pageContext() const override { return context_; }
    std::string uuidString() const override { return uuid_; }
    bool operator==(const Bookmark& other) const { return this == &other; }
    const std::string& url() const { return url_; }
    // Fills in the context after construction. The folder clusters hold pointers to the same
    // objects, so they see the change too.
    void setPageContext(std::shared_ptr<KRTPageContext> context) { context_ = std::move(context); }

private:
    std::string url_;
    std::string uuid_;
    std::shared_ptr<KRTPageContext> context_;
};
using BookmarkPtr = std::shared_ptr<Bookmark>;

// Keeps the evaluator's reports as JSON.
class ReportRecorder : public KRTAnalyticsLogger {
public:
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void reportResultsForOneStepBookmarkingSingleTestEvalWithSuccess(bool success, bool failure, bool noSuggestions, bool error,
                                                                     const std::optional<std::string>& errorString, const std::string& uniqueID,
                                                                     double toParent, double toWinner, std::int64_t rank, std::int64_t embeddable) override {
        // ordered_json keeps keys in insertion order, so the order here is also the order in the
        // text that outcome() sorts by: tests with "success":false come before those with
        // "success":true.
        json report{{"success", success}, {"failure", failure}, {"noSuggestions", noSuggestions}, {"error", error}};
        if (errorString) report["errorString"] = *errorString;
        report["uniqueID"] = uniqueID;
        // JSON has no infinity or NaN; the library writes such a distance as null.
        report["distanceToCorrectParent"] = toParent;
        report["winningSuggestionDistance"] = toWinner;
        report["correctParentRank"] = rank;
        report["embeddableBookmarksInParentFolder"] = embeddable;
        std::lock_guard lock(mutex_);
        tests_.push_back(std::move(report));
    }
    void reportResultsForOneStepBookmarkingEvalWithNumberOfFolders(std::int64_t folders, std::int64_t bookmarks, std::int64_t conducted, std::int64_t successful,
                                                                   std::int64_t failed, std::int64_t noSuggestions, std::int64_t errors,
                                                                   const std::string& uniqueID) override {
        std::lock_guard lock(mutex_);
        // Replaces the whole summary, so the last totals reported are the ones kept.
        summary_ = json{{"numberOfFolders", folders},     {"numberOfBookmarks", bookmarks}, {"numberOfTestsConducted", conducted},
                        {"numberOfSuccessfulSuggestions", successful}, {"numberOfFailures", failed}, {"numberOfNoSuggestions", noSuggestions},
                        {"numberOfErrors", errors},       {"uniqueID", uniqueID}};
    }
    // The tests in a fixed order (by their text), then the totals.
    FolderSuggestionsOutcome outcome() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& test : tests_) texts.push_back(test.dump());
        std::sort(texts.begin(), texts.end());
        json tests = json::array();
        for (const auto& text : texts) tests.push_back(json::parse(text));
        json document{{"tests", std::move(tests)}, {"summary", summary_}};
        // summary_ is null until totals are reported; the document then carries "summary": null
        // beside this verdict.
        if (!summary_.is_object()) return {document.dump(2) + "\n", "failed: no bookmark to test"};
        const std::int64_t errors = summary_.value("numberOfErrors", std::int64_t(0));
        // Errors alone decide the verdict: 3 failures with 0 errors is "passed", while 2 errors
        // give "failed: 2 errors".
        return {document.dump(2) + "\n", errors == 0 ? std::string("passed") : "failed: " + std::to_string(errors) + " errors"};
    }

private:
    std::mutex mutex_;
    std::vector<json> tests_;
    json summary_;
};

// State of one run, shared by its callbacks. It must be owned by a shared_ptr, because read and
// evaluate call shared_from_this.
struct Evaluation : std::enable_shared_from_this<Evaluation> {
    std::vector<BookmarkPtr> bookmarks;
    std::vector<KRTBookmarksFolderCluster<Bookmark>> folders;
    // The folder each bookmark came from, by the bookmark's identifier. The value is the very
    // object placed in the folder's cluster, since items compare by identity and a second object
    // with the same title would not match.
    std::map<std::string, BookmarkPtr> parents;
    // Each bookmark's page context (or why there is none), by the bookmark's identifier.
    std::map<std::string, Eval::PageContextResult> pageContexts;
    // createPageContext takes this by reference; the callback's hold on the Evaluation keeps it
    // alive while a page loads.
    std::shared_ptr<KRTSiteMetadataManager> siteMetadataManager;
    std::shared_ptr<ReportRecorder> recorder = std::make_shared<ReportRecorder>();
    std::function<void(outside::Result<FolderSuggestionsOutcome>)> completion;

    // Each bookmark's page context, one after another, as the browser makes one for a page that
    // is not open: the site metadata manager's page context provider loads the page off-screen
    // and samples its text. A page that gives none fails its own test, not the evaluation.
    void read(std::size_t index) {
        // Also the path for an empty list, where read(0) goes straight to evaluate.
        if (index >= bookmarks.size()) return evaluate();
        auto self = shared_from_this();
        const BookmarkPtr bookmark = bookmarks[index];
        auto url = outside::URL::parse(bookmark->url());
        if (!url) {
            // The error is kept as this bookmark's result, so its test later receives this reason.
            pageContexts[bookmark->uuidString()] = Eval::TestError{Eval::TestError::CouldNotGetPageContext{"The bookmark's address is not a URL"}};
            return read(index + 1);
        }
        Eval::createPageContext(*url, std::nullopt, *siteMetadataManager, [self, bookmark, index](Eval::PageContextResult result) {
            // Whatever thread delivers the result, the map is changed and the next page started on
            // the main queue.
            outside::dispatch::Queue::main()->async([self, bookmark, index, result = std::move(result)] {
                // The folders' embeddings are made from their bookmarks' contexts.
                if (const auto* context = std::get_if<std::shared_ptr<KRTPageContext>>(&result)) bookmark->setPageContext(*context);
                // Stored for a context and an error alike; after an error the bookmark's own
                // context stays null.
                self->pageContexts[bookmark->uuidString()] = result;
                self->read(index + 1);
            });
        });
    }

    void evaluate() {
        KRTAnalyticsLogger::setSharedLogger(recorder);
        auto self = shared_from_this();
        Eval::performMultipleTests<Bookmark>(
            bookmarks.size(), bookmarks, std::make_shared<KRTFolderSuggestionManager<Bookmark>>(), folders, outside::UUID::random(),
            [self](const BookmarkPtr& bookmark) -> Eval::PageContextResult {
                // Pages were all tried before this point, so this is only a lookup; a bookmark
                // without an entry yields an error, not a null context.
                auto found = self->pageContexts.find(bookmark->uuidString());
                if (found == self->pageContexts.end()) return Eval::TestError{Eval::TestError::CouldNotGetPageContext{}};
                return found->second;
            },
            [self](const BookmarkPtr& bookmark) { return self->parents.count(bookmark->uuidString()) ? self->parents.at(bookmark->uuidString()) : nullptr; },
            [self] {
                outside::dispatch::Queue::main()->async([self] {
                    // Cleared before completion is called: a completion that starts another
                    // evaluation could otherwise lose its newly installed recorder here.
                    KRTAnalyticsLogger::setSharedLogger(nullptr);
                    self->completion(self->recorder->outcome());
                });
            });
    }
};

}  // namespace

// Input errors reach completion before this function returns, while an outcome arrives later on
// the main queue.
void evaluateFolderSuggestions(const std::filesystem::path& foldersFile, std::function<void(outside::Result<FolderSuggestionsOutcome>)> completion) {
    std::ifstream in(foldersFile, std::ifstream::binary);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, malformed or empty text gives a discarded value, which is not an object
    // and so fails the check below.
    const auto file = json::parse(text.str(), nullptr, false);
    // contains must come before the lookup, as operator[] on a const object requires the key to
    // exist.
    if (!in || !file.is_object() || !file.contains("folders") || !file["folders"].is_array())
        return completion(foldersError(foldersFile.string() + " is no folders file (an object with \"folders\")"));
    auto evaluation = std::make_shared<Evaluation>();
    evaluation->siteMetadataManager = KRTSiteMetadataManager::make();
    // Must precede the first read, which asks this manager for page contexts.
    evaluation->siteMetadataManager->registerSiteMetadataProvider(KRTPageContextProvider::make());
    // The parameter is moved from here, so later errors go through evaluation->completion.
    evaluation->completion = std::move(completion);
    for (const auto& folder : file["folders"]) {
        // One malformed folder ends the whole call; no page has been loaded yet, since reading
        // starts after the loop.
        if (!folder.is_object() || !folder.contains("bookmarks") || !folder["bookmarks"].is_array())
            return evaluation->completion(foldersError("A folder of " + foldersFile.string() + " has no \"bookmarks\" list"));
        // A missing title becomes empty text.
        auto folderItem = std::make_shared<Bookmark>(folder.value("title", std::string()), nullptr);
        std::vector<BookmarkPtr> leaves;
        for (const auto& url : folder["bookmarks"]) {
            if (!url.is_string()) return evaluation->completion(foldersError("A bookmark of " + foldersFile.string() + " is no URL text"));
            auto bookmark = std::make_shared<Bookmark>(url.get<std::string>(), nullptr);
            // Two folders with 2 and 3 addresses give 5 entries here, 5 bookmarks and 2 clusters.
            evaluation->parents[bookmark->uuidString()] = folderItem;
            evaluation->bookmarks.push_back(bookmark);
            // Moved last, after the identifier and the pointer have been used above; the list and
            // the cluster then share one object.
            leaves.push_back(std::move(bookmark));
        }
        evaluation->folders.emplace_back(folderItem, std::move(leaves));
    }
    evaluation->read(0);
}

}  // namespace lumora::bulk_inference
