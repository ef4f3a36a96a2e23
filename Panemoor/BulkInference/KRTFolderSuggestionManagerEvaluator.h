// Leave-one-out judging of bookmark folder suggestions: a test bookmark taken out of its folders
// is given to the folder suggestion manager, and the test is judged by whether the bookmark's
// real parent folder is among the suggestions. Each test is logged to the bookmark clustering
// log and reported to the shared analytics logger with four figures; a run of several tests
// also reports its totals.
//
// Generic over the bookmark item type T (a KRTBookmarksClusterItem compared with ==; items are
// shared and may be absent). No state is kept between calls: the folder clusters are values,
// the caller's lists are never changed. Every operation runs off the main queue (on the
// global queue) and calls back there; only the manager's evaluateFolderSuggestions is called
// on the main queue. Tests of one run follow one another strictly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Velloway/BookmarkFolders/KRTFolderSuggestionManager.h"

class KRTSiteMetadataManager;

namespace KRTFolderSuggestionManagerEvaluator {

struct TestError : KRTFolderSuggestionErrorType {
    struct CouldNotCreateEmbeddingForPageContext { std::string reason; };
    struct CouldNotSelectBookmark { std::int64_t numberOfFolders = 0; std::int64_t totalBookmarks = 0; };
    struct CouldNotGetPageContext { std::optional<std::string> reason; };
    struct FailedToComputeMeanEmbeddingsOnCandidateFolders {};
    struct ProvidedPageContextDoesNotHaveSummary {};
    struct CouldNotFindParentFolderForBookmark {};
    using Case = std::variant<CouldNotCreateEmbeddingForPageContext, CouldNotSelectBookmark, CouldNotGetPageContext,
                              FailedToComputeMeanEmbeddingsOnCandidateFolders, ProvidedPageContextDoesNotHaveSummary,
                              CouldNotFindParentFolderForBookmark>;
    TestError(Case value) : value(std::move(value)) {}
    Case value;

    std::string description() const override;
};

enum class TestOutcome { failure, correctSuggestion, wrongSuggestion, noSuggestions };

// The outcome of one test; a failure carries its error (the evaluator's or the manager's).
struct TestResult {
    TestOutcome outcome = TestOutcome::noSuggestions;
    KRTFolderSuggestionErrorPtr error;
    static TestResult failure(KRTFolderSuggestionErrorPtr error) { return {TestOutcome::failure, std::move(error)}; }
    static TestResult failure(TestError error) { return failure(std::make_shared<TestError>(std::move(error))); }
};

// The four figures of one test; all -1 when it did not get that far.
struct TestFigures {
    double distanceToCorrectParent = -1.0;
    double winningSuggestionDistance = -1.0;
    std::int64_t correctParentRank = -1;
    std::int64_t embeddableBookmarksInParentFolder = -1;
};

// A bookmark's page context, or why there is none.
using PageContextResult = std::variant<std::shared_ptr<KRTPageContext>, TestError>;
template <typename T>
using CreatePageContext = std::function<PageContextResult(const std::shared_ptr<T>&)>;
template <typename T>
using GetParentFolder = std::function<std::shared_ptr<T>(const std::shared_ptr<T>&)>;

// Items compare by their type's ==; two absent items are the same.
template <typename A, typename B>
bool sameItem(const A& a, const B& b) { return a == b; }
template <typename T>
bool sameItem(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) { return a == b || (a && b && *a == *b); }

// The error of a test that has no bookmark to draw: the number of folders and of their
// bookmarks together.
template <typename Cluster>
TestError couldNotSelectBookmark(const std::vector<Cluster>& folders) {
    std::int64_t totalBookmarks = 0;
    for (const auto& folder : folders) totalBookmarks += std::int64_t(folder.leafItems.size());
    return {TestError::CouldNotSelectBookmark{std::int64_t(folders.size()), totalBookmarks}};
}

// The first cluster whose folder item equals `item`; none when there is none.
template <typename Cluster, typename Item>
const Cluster* clusterOf(const std::vector<Cluster>& clusters, const Item& item) {
    for (const auto& cluster : clusters)
        if (sameItem(cluster.folderItem, item)) return &cluster;
    return nullptr;
}

// From the page's embedding to the mean embedding of `item`'s cluster; -1 when either is missing.
template <typename Embedding, typename Cluster, typename Item>
double distanceToFolder(const std::optional<Embedding>& page, const std::vector<Cluster>& clusters, const Item& item) {
    const Cluster* cluster = clusterOf(clusters, item);
    if (!page || !cluster || !cluster->meanEmbedding) return -1.0;
    return page->distanceTo(*cluster->meanEmbedding);
}

// The 1-based place of `parent` among the clusters with a mean embedding ordered by ascending
// distance to the page (equal distances keep the list's order); -1 without a page embedding or
// when the parent is not among them.
template <typename Embedding, typename Cluster, typename Item>
std::int64_t rankOf(const std::optional<Embedding>& page, const std::vector<Cluster>& clusters, const Item& parent) {
    if (!page) return -1;
    std::vector<std::pair<const Cluster*, double>> ranked;
    for (const auto& cluster : clusters)
        if (cluster.meanEmbedding) ranked.emplace_back(&cluster, page->distanceTo(*cluster.meanEmbedding));
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (std::size_t i = 0; i < ranked.size(); ++i)
        if (sameItem(ranked[i].first->folderItem, parent)) return std::int64_t(i) + 1;
    return -1;
}

// The folder's leaf items without every one of the bookmark's identifier (exact string
// equality); none when the folder does not hold it.
template <typename Cluster, typename UUIDOf>
std::optional<decltype(Cluster::leafItems)> leavesWithout(const Cluster& folder, const std::string& bookmarkUUID, UUIDOf&& uuidOf) {
    auto reduced = folder.leafItems;
    std::erase_if(reduced, [&](const auto& item) { return uuidOf(item) == bookmarkUUID; });
    if (reduced.size() == folder.leafItems.size()) return std::nullopt;
    return reduced;
}

// The folders with the test bookmark taken out: every folder whose leaf items hold an item of
// the bookmark's identifier (`uuidOf(item)`, exact string equality) is replaced by
// `recluster(folderItem, leafItemsWithoutIt)`, one after the other; the others stay as given,
// mean embedding and all. Same length and order as `folders`; `folders` is not changed.
template <typename Cluster, typename UUIDOf, typename Recluster>
std::vector<Cluster> leaveOneOut(const std::vector<Cluster>& folders, const std::string& bookmarkUUID, UUIDOf&& uuidOf, Recluster&& recluster) {
    std::vector<Cluster> out;
    out.reserve(folders.size());
    for (const auto& folder : folders) {
        if (auto reduced = leavesWithout(folder, bookmarkUUID, uuidOf)) out.push_back(recluster(folder.folderItem, std::move(*reduced)));
        else out.push_back(folder);
    }
    return out;
}

// Correct when the parent is among the suggestions at any place; no suggestions; else wrong.
template <typename Item>
TestOutcome judge(const std::vector<Item>& suggestions, const Item& parent) {
    if (std::any_of(suggestions.begin(), suggestions.end(), [&](const Item& item) { return sameItem(item, parent); })) return TestOutcome::correctSuggestion;
    return suggestions.empty() ? TestOutcome::noSuggestions : TestOutcome::wrongSuggestion;
}

// Logs a failure's error, reports the result with its figures to the shared analytics logger
// (when there is one) and hands it back.
TestResult report(TestResult result, const TestFigures& figures, const outside::UUID& uniqueID);
// Logs and reports the totals of a run of several tests.
void reportTotals(std::int64_t numberOfFolders, std::int64_t numberOfBookmarks, std::int64_t testsConducted, std::int64_t successful,
                  std::int64_t failed, std::int64_t noSuggestions, std::int64_t errors, const outside::UUID& uniqueID);

// The page context of a URL through the site metadata manager (a page context request of role
// 1, zero window size, profile "DefaultProfile", priority 1), or couldNotGetPageContext with
// the reason. `completion` runs once: during the call when the manager answers at once, else on
// the main queue.
void createPageContext(const outside::URL& url, const std::optional<std::string>& title, KRTSiteMetadataManager& siteMetadataManager,
                       std::function<void(PageContextResult)> completion);

namespace detail {

inline void offMain(std::function<void()> work) { outside::dispatch::Queue::global()->async(std::move(work)); }

// A distance as the log writes it: six decimals ("0.500000").
std::string fixedPoint(double value);

// One uniformly drawn index below `count` (count > 0), from the system's random source.
std::size_t drawIndex(std::size_t count);
template <typename Items>
void shuffle(Items& items) {
    std::random_device source;
    std::shuffle(items.begin(), items.end(), source);
}

template <typename T>
using Folders = std::vector<KRTBookmarksFolderCluster<T>>;

// What a test or a run is given.
template <typename T>
struct Inputs {
    std::vector<std::shared_ptr<T>> candidates;
    std::shared_ptr<KRTFolderSuggestionManager<T>> manager;
    Folders<T> folders;
    outside::UUID uniqueID;
    CreatePageContext<T> createPageContext;
    GetParentFolder<T> getParentFolder;
};

// The candidate folders with their mean embeddings, or failedToComputeMeanEmbeddingsOnCandidateFolders.
template <typename T>
void meanEmbeddings(const std::shared_ptr<KRTFolderSuggestionManager<T>>& manager, Folders<T> folders,
                    std::function<void(std::optional<Folders<T>>)> completion) {
    KRTLog::bookmarkClustering().notice("Folder Suggestion Eval: computing mean embeddings on candidate folders...");
    manager->computeMeanEmbeddings(std::move(folders), [manager, completion = std::move(completion)](outside::Result<Folders<T>> computed) mutable {
        offMain([computed = std::move(computed), completion = std::move(completion)]() mutable {
            if (!computed) {
                KRTLog::bookmarkClustering().error("Folder Suggestion Eval: Failed to compute mean embeddings on all candidate folders.");
                return completion(std::nullopt);
            }
            completion(std::move(*computed));
        });
    });
}

// One leave-one-out test over folders that carry their mean embeddings.
template <typename T>
class LeaveOneOut : public std::enable_shared_from_this<LeaveOneOut<T>> {
public:
    using ItemPtr = std::shared_ptr<T>;
    using Cluster = KRTBookmarksFolderCluster<T>;

    LeaveOneOut(Inputs<T> in, std::function<void(TestResult)> completion) : in_(std::move(in)), completion_(std::move(completion)) {}

    void start() {
        const auto& log = KRTLog::bookmarkClustering();
        if (in_.candidates.empty()) {
            const auto error = couldNotSelectBookmark(in_.folders);
            const auto& counts = std::get<TestError::CouldNotSelectBookmark>(error.value);
            log.error("Folder Suggestion Eval: Could not find a bookmark to test. folders: {}, totalBookmarks: {}, candidateBookmarks: {}",
                      {outside::log::Pub(counts.numberOfFolders), outside::log::Pub(counts.totalBookmarks), outside::log::Pub(in_.candidates.size())});
            return fail(TestResult::failure(error));
        }
        bookmark_ = in_.candidates[drawIndex(in_.candidates.size())];
        auto context = in_.createPageContext(bookmark_);
        if (auto* error = std::get_if<TestError>(&context)) return fail(TestResult::failure(std::move(*error)));
        page_ = std::get<std::shared_ptr<KRTPageContext>>(std::move(context));
        if (!page_) return fail(TestResult::failure(TestError{TestError::CouldNotGetPageContext{}}));
        parent_ = in_.getParentFolder(bookmark_);
        if (!parent_) {
            log.error("Folder Suggestion Eval: Could not determine parent folder for selected bookmark");
            return fail(TestResult::failure(TestError{TestError::CouldNotFindParentFolderForBookmark{}}));
        }
        log.notice("Folder Suggestion Eval: testing bookmark ({}) in parent ({})", {outside::log::Priv(page_->pageURL().absoluteString()), outside::log::Priv(parent_->uuidString())});
        const auto summary = page_->summary();
        if (!summary || summary->empty()) return fail(TestResult::failure(TestError{TestError::ProvidedPageContextDoesNotHaveSummary{}}));
        if (page_->hasEmbedding()) return leaveOut();
        auto self = this->shared_from_this();
        page_->commitEmbeddingWithCompletionHandler([self](KRTCommitEmbeddingResult result) {
            offMain([self, result] {
                if (result != KRTCommitEmbeddingResult::success)
                    return self->fail(TestResult::failure(TestError{TestError::CouldNotCreateEmbeddingForPageContext{KRTStringFromCommitEmbeddingResult(result)}}));
                KRTLog::bookmarkClustering().notice("Folder Suggestion Eval: computed bookmark embedding");
                self->leaveOut();
            });
        });
    }

private:
    // The folders one at a time: each that held the bookmark is reclustered without it.
    void leaveOut() {
        const std::string uuid = bookmark_ ? bookmark_->uuidString() : std::string();
        while (reduced_.size() < in_.folders.size()) {
            const Cluster& folder = in_.folders[reduced_.size()];
            auto leaves = leavesWithout(folder, uuid, [](const ItemPtr& item) { return item ? std::optional<std::string>(item->uuidString()) : std::nullopt; });
            if (!leaves) {
                reduced_.push_back(folder);
                continue;
            }
            KRTLog::bookmarkClustering().debug("Folder Suggestion Eval: original folder count ({}), filtered count ({})",
                                               {outside::log::Pub(folder.leafItems.size()), outside::log::Pub(leaves->size())});
            auto self = this->shared_from_this();
            Cluster(folder.folderItem, std::move(*leaves)).computeMeanEmbedding([self](Cluster cluster) {
                offMain([self, cluster = std::move(cluster)]() mutable {
                    self->reduced_.push_back(std::move(cluster));
                    self->leaveOut();
                });
            });
            return;
        }
        suggest();
    }

    void suggest() {
        const auto pageEmbedding = page_->embedding();
        figures_.distanceToCorrectParent = distanceToFolder(pageEmbedding, reduced_, parent_);
        const Cluster* parentCluster = clusterOf(reduced_, parent_);
        figures_.embeddableBookmarksInParentFolder = parentCluster ? parentCluster->embeddablePageContextCount : 0;
        auto self = this->shared_from_this();
        outside::dispatch::Queue::main()->async([self] {
            auto outcome = self->in_.manager->evaluateFolderSuggestions(self->page_, KRTBookmarksItemAttributes::empty(), self->reduced_);
            offMain([self, outcome = std::move(outcome)] { self->judgeOutcome(outcome); });
        });
    }

    void judgeOutcome(const typename KRTFolderSuggestionManager<T>::FolderSuggestionResult& outcome) {
        using Result = typename KRTFolderSuggestionManager<T>::FolderSuggestionResult;
        const auto& log = KRTLog::bookmarkClustering();
        std::vector<ItemPtr> suggestions;
        if (const auto* failure = std::get_if<typename Result::Failure>(&outcome.value)) return fail(TestResult::failure(failure->error));
        if (const auto* success = std::get_if<typename Result::Success>(&outcome.value)) {
            suggestions = success->items;
            log.notice("Folder Suggestion Eval: Found {} suggestions", {outside::log::Pub(suggestions.size())});
        }
        const auto pageEmbedding = page_->embedding();
        figures_.winningSuggestionDistance = pageEmbedding && !suggestions.empty() ? distanceToFolder(pageEmbedding, reduced_, suggestions.front()) : -1.0;
        figures_.correctParentRank = rankOf(pageEmbedding, reduced_, parent_);
        const TestOutcome judged = judge(suggestions, parent_);
        if (judged == TestOutcome::correctSuggestion) log.notice("Folder Suggestion Eval: Found correct parent");
        else if (judged == TestOutcome::noSuggestions) log.notice("Folder Suggestion Eval: No suggestions returned");
        else log.notice("Folder Suggestion Eval: Failed to find correct parent. Distance to correct parent: {}", {outside::log::Pub(fixedPoint(figures_.distanceToCorrectParent))});
        completion_(report(TestResult{judged, nullptr}, figures_, in_.uniqueID));
    }

    void fail(TestResult result) { completion_(report(std::move(result), TestFigures{}, in_.uniqueID)); }

    Inputs<T> in_;
    std::function<void(TestResult)> completion_;
    ItemPtr bookmark_;
    ItemPtr parent_;
    std::shared_ptr<KRTPageContext> page_;
    Folders<T> reduced_;
    TestFigures figures_;
};

// Several tests over mean embeddings computed once, the bookmarks taken in shuffled passes.
template <typename T>
class MultipleTests : public std::enable_shared_from_this<MultipleTests<T>> {
public:
    using ItemPtr = std::shared_ptr<T>;

    MultipleTests(std::size_t testCount, Inputs<T> in, std::function<void()> completion)
        : testCount_(testCount), in_(std::move(in)), completion_(std::move(completion)) {}

    void start() {
        const auto& log = KRTLog::bookmarkClustering();
        if (in_.candidates.empty()) {
            log.notice("Folder Suggestion Eval: no candidate bookmarks, skipping evaluation");
            return completion_();
        }
        log.notice("Folder Suggestion Eval: computing mean embeddings once for all tests...");
        auto self = this->shared_from_this();
        meanEmbeddings<T>(in_.manager, in_.folders, [self](std::optional<Folders<T>> computed) {
            if (!computed) {
                KRTLog::bookmarkClustering().error("Folder Suggestion Eval: Failed to compute embeddings for multiple tests: {}",
                                                   {outside::log::Priv(TestError{TestError::FailedToComputeMeanEmbeddingsOnCandidateFolders{}}.description())});
                self->finish(0, self->testCount_);
                return;
            }
            self->withEmbeddings_ = std::move(*computed);
            shuffle(self->in_.candidates);
            self->next();
        });
    }

private:
    void next() {
        if (done_ == testCount_) {
            KRTLog::bookmarkClustering().notice(
                "Folder Suggestion Eval Results: {} successful, {} failed, {} no suggestions, {} errors out of {} tests",
                {outside::log::Pub(successful_), outside::log::Pub(failed_), outside::log::Pub(noSuggestions_), outside::log::Pub(errors_), outside::log::Pub(testCount_)});
            return finish(std::int64_t(testCount_), errors_);
        }
        KRTLog::bookmarkClustering().notice("Folder Suggestion Eval: ***** Starting test {}/{} *****", {outside::log::Pub(done_ + 1), outside::log::Pub(testCount_)});
        auto self = this->shared_from_this();
        Inputs<T> one{{in_.candidates[position_]}, in_.manager, withEmbeddings_, in_.uniqueID, in_.createPageContext, in_.getParentFolder};
        auto test = std::make_shared<LeaveOneOut<T>>(std::move(one), [self](TestResult result) {
                                                         self->count(result.outcome);
                                                         if (++self->done_ < self->testCount_ && ++self->position_ == self->in_.candidates.size()) {
                                                             shuffle(self->in_.candidates);
                                                             self->position_ = 0;
                                                         }
                                                         self->next();
                                                     });
        test->start();
    }

    void count(TestOutcome outcome) {
        switch (outcome) {
        case TestOutcome::correctSuggestion: ++successful_; break;
        case TestOutcome::wrongSuggestion: ++failed_; break;
        case TestOutcome::noSuggestions: ++noSuggestions_; break;
        case TestOutcome::failure: ++errors_; break;
        }
    }

    void finish(std::int64_t conducted, std::int64_t errors) {
        reportTotals(std::int64_t(in_.folders.size()), std::int64_t(in_.candidates.size()), conducted, successful_, failed_, noSuggestions_, errors, in_.uniqueID);
        completion_();
    }

    std::size_t testCount_;
    Inputs<T> in_;
    std::function<void()> completion_;
    Folders<T> withEmbeddings_;
    std::size_t position_ = 0;
    std::size_t done_ = 0;
    std::int64_t successful_ = 0, failed_ = 0, noSuggestions_ = 0, errors_ = 0;
};

}  // namespace detail

// One test on folders whose mean embeddings are computed first; a failure to compute them is
// the test's failure. `completion` gets the reported result, off the main queue.
template <typename T>
void performLeaveOneOutTest(std::vector<std::shared_ptr<T>> candidateBookmarks, std::shared_ptr<KRTFolderSuggestionManager<T>> folderManager,
                            std::vector<KRTBookmarksFolderCluster<T>> candidateFolders, outside::UUID uniqueIDForReporting,
                            CreatePageContext<T> createPageContext, GetParentFolder<T> getParentFolder, std::function<void(TestResult)> completion) {
    detail::offMain([=, completion = std::move(completion)]() mutable {
        auto manager = folderManager;
        detail::meanEmbeddings<T>(manager, std::move(candidateFolders), [=](std::optional<detail::Folders<T>> folders) mutable {
            if (!folders)
                return completion(report(TestResult::failure(TestError{TestError::FailedToComputeMeanEmbeddingsOnCandidateFolders{}}), TestFigures{}, uniqueIDForReporting));
            detail::Inputs<T> in{std::move(candidateBookmarks), folderManager, std::move(*folders), uniqueIDForReporting, std::move(createPageContext),
                                 std::move(getParentFolder)};
            std::make_shared<detail::LeaveOneOut<T>>(std::move(in), std::move(completion))->start();
        });
    });
}

// One test on folders that carry their mean embeddings already.
template <typename T>
void performLeaveOneOutTestWithPrecomputedEmbeddings(std::vector<std::shared_ptr<T>> candidateBookmarks,
                                                     std::shared_ptr<KRTFolderSuggestionManager<T>> folderManager,
                                                     std::vector<KRTBookmarksFolderCluster<T>> candidateFoldersWithEmbeddings,
                                                     outside::UUID uniqueIDForReporting, CreatePageContext<T> createPageContext,
                                                     GetParentFolder<T> getParentFolder, std::function<void(TestResult)> completion) {
    detail::Inputs<T> in{std::move(candidateBookmarks), std::move(folderManager), std::move(candidateFoldersWithEmbeddings), uniqueIDForReporting,
                         std::move(createPageContext), std::move(getParentFolder)};
    auto test = std::make_shared<detail::LeaveOneOut<T>>(std::move(in), std::move(completion));
    detail::offMain([test] { test->start(); });
}

// `testCount` tests one after the other over mean embeddings computed once; `completion` runs
// once the totals are logged and reported, off the main queue.
template <typename T>
void performMultipleTests(std::size_t testCount, std::vector<std::shared_ptr<T>> candidateBookmarks,
                          std::shared_ptr<KRTFolderSuggestionManager<T>> folderManager, std::vector<KRTBookmarksFolderCluster<T>> candidateFolders,
                          outside::UUID uniqueID, CreatePageContext<T> createPageContext, GetParentFolder<T> getParentFolder,
                          std::function<void()> completion) {
    detail::Inputs<T> in{std::move(candidateBookmarks), std::move(folderManager), std::move(candidateFolders), uniqueID, std::move(createPageContext),
                         std::move(getParentFolder)};
    auto run = std::make_shared<detail::MultipleTests<T>>(testCount, std::move(in), std::move(completion));
    detail::offMain([run] { run->start(); });
}

}  // namespace KRTFolderSuggestionManagerEvaluator
