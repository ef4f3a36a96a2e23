/*
 * Holds the evaluator's non-template half: error wording, reporting to the analytics logger,
 * fetching a page context, and the number helpers the header's test classes use. A test's result
 * passes through report, which returns it so that the caller can hand it straight to its
 * completion. createPageContext turns the metadata manager's callback into one PageContextResult,
 * either a context or a TestError. No state is shared between calls; the flag that guards against
 * a second answer belongs to one request.
 */
#include "Panemoor/BulkInference/KRTFolderSuggestionManagerEvaluator.h"

#include <cstdio>
#include <utility>

#include "Panemoor/InPageScripting/PageContext/KRTPageContextProvider.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"

namespace KRTFolderSuggestionManagerEvaluator {

std::string TestError::description() const {
    if (const auto* e = std::get_if<CouldNotCreateEmbeddingForPageContext>(&value)) return "Could not create embedding for page context: " + e->reason;
    if (const auto* e = std::get_if<CouldNotSelectBookmark>(&value))
        return "Could not select bookmark. folders: " + std::to_string(e->numberOfFolders) + ", totalBookmarks: " + std::to_string(e->totalBookmarks);
    if (const auto* e = std::get_if<CouldNotGetPageContext>(&value))
        return e->reason ? "Could not get page context with reason: " + *e->reason : std::string("Could not get page context");
    if (std::holds_alternative<FailedToComputeMeanEmbeddingsOnCandidateFolders>(value)) return "Failed to compute mean embeddings on candidate folders";
    if (std::holds_alternative<ProvidedPageContextDoesNotHaveSummary>(value)) return "Page context does not have summary";
    // CouldNotFindParentFolderForBookmark is the only case left here, so a new case in the variant
    // would get this text unless it is tested above.
    return "Could not find parent folder for bookmark";
}

TestResult report(TestResult result, const TestFigures& figures, const outside::UUID& uniqueID) {
    std::optional<std::string> errorString;
    if (result.outcome == TestOutcome::failure) {
        // A failure without an error object still sets an empty string, so the dereference in the
        // log call is valid and a missing errorString keeps meaning "not a failure".
        errorString = result.error ? result.error->description() : std::string();
        KRTLog::bookmarkClustering().error("Folder Suggestion Eval: {}", {outside::log::Priv(*errorString)});
    }
    // The outcome goes out as four flags of which exactly one is true: wrongSuggestion gives
    // false, true, false, false. Figures a test never reached go out as -1.
    if (auto logger = KRTAnalyticsLogger::sharedLogger())
        logger->reportResultsForOneStepBookmarkingSingleTestEvalWithSuccess(
            result.outcome == TestOutcome::correctSuggestion, result.outcome == TestOutcome::wrongSuggestion, result.outcome == TestOutcome::noSuggestions,
            result.outcome == TestOutcome::failure, errorString, uniqueID.uuidString(), figures.distanceToCorrectParent, figures.winningSuggestionDistance,
            figures.correctParentRank, figures.embeddableBookmarksInParentFolder);
    return result;
}

void reportTotals(std::int64_t numberOfFolders, std::int64_t numberOfBookmarks, std::int64_t testsConducted, std::int64_t successful, std::int64_t failed,
                  std::int64_t noSuggestions, std::int64_t errors, const outside::UUID& uniqueID) {
    if (auto logger = KRTAnalyticsLogger::sharedLogger())
        logger->reportResultsForOneStepBookmarkingEvalWithNumberOfFolders(numberOfFolders, numberOfBookmarks, testsConducted, successful, failed, noSuggestions,
                                                                         errors, uniqueID.uuidString());
}

void createPageContext(const outside::URL& url, const std::optional<std::string>& title, KRTSiteMetadataManager& siteMetadataManager,
                       std::function<void(PageContextResult)> completion) {
    const auto& log = KRTLog::bookmarkClustering();
    log.info("Folder Suggestion Eval: Fetching metadata for bookmark {}", {outside::log::Priv(url.absoluteString())});
    auto request = std::make_shared<KRTPageContextRequest>(1, url, title, outside::imaging::Size{0, 0}, std::string("DefaultProfile"));
    // A second answer to the one-time request finds nobody waiting.
    auto answered = std::make_shared<bool>(false);
    // The callback may run after this function has returned, so it owns copies of what it needs.
    // The flag sits behind a shared pointer so that copies of the callback see the same value.
    auto answer = [url, answered, completion = std::move(completion)](KRTSiteMetadataResponsePtr response) {
        if (std::exchange(*answered, true)) return;
        const auto& log = KRTLog::bookmarkClustering();
        // The cast gives null for an absent response as well as for one of another type, so both
        // end in the same error.
        auto pageContextResponse = std::dynamic_pointer_cast<const KRTPageContextResponse>(response);
        if (!pageContextResponse) return completion(TestError{TestError::CouldNotGetPageContext{"No valid response received"}});
        if (!pageContextResponse->success()) {
            const auto& error = pageContextResponse->error();
            return completion(TestError{TestError::CouldNotGetPageContext{error ? error->localizedDescription() : std::string("Unknown error")}});
        }
        auto pageContext = pageContextResponse->pageContext();
        log.info("Folder Suggestion Eval: Successfully updated page context for bookmark {}", {outside::log::Priv(url.absoluteString())});
        log.debug("Folder Suggestion Eval: Got summary {}", {outside::log::Priv(pageContext->summary().value_or("no summary"))});
        completion(std::move(pageContext));
    };
    siteMetadataManager.registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::Medium, std::move(answer));
}

namespace detail {

std::string fixedPoint(double value) {
    char text[64];
    // Writes six decimals, so -1 becomes "-1.000000"; the size limit cuts longer text instead of
    // overrunning the buffer.
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

std::size_t drawIndex(std::size_t count) {
    std::random_device source;
    // Both bounds are inclusive, hence count - 1: a count of 5 draws 0 to 4. A count of 0 would
    // wrap to the largest size_t, which is why LeaveOneOut rejects an empty candidate list before
    // drawing.
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(source);
}

}  // namespace detail

}  // namespace KRTFolderSuggestionManagerEvaluator
