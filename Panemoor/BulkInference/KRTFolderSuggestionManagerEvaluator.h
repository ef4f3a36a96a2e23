// Leave-one-out judging of bookmark folder suggestions: a test bookmark taken out of its folders
// is given to the folder suggestion manager, and the test is judged by whether the bookmark's
// real parent folder is among the suggestions. This part holds the evaluator's errors, its
// results and the figures of one test, computed over the leave-one-out folder list.
//
// Generic over the folder cluster type: a cluster has `folderItem` (compared with ==) and an
// optional `meanEmbedding` whose `distanceTo(other)` is smaller for closer embeddings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace KRTFolderSuggestionManagerEvaluator {

struct TestError {
    struct CouldNotCreateEmbeddingForPageContext { std::string reason; };
    struct CouldNotSelectBookmark { std::int64_t numberOfFolders = 0; std::int64_t totalBookmarks = 0; };
    struct CouldNotGetPageContext { std::optional<std::string> reason; };
    struct FailedToComputeMeanEmbeddingsOnCandidateFolders {};
    struct ProvidedPageContextDoesNotHaveSummary {};
    struct CouldNotFindParentFolderForBookmark {};
    using Case = std::variant<CouldNotCreateEmbeddingForPageContext, CouldNotSelectBookmark, CouldNotGetPageContext,
                              FailedToComputeMeanEmbeddingsOnCandidateFolders, ProvidedPageContextDoesNotHaveSummary,
                              CouldNotFindParentFolderForBookmark>;
    Case value;

    std::string description() const;
};

enum class TestOutcome { failure, correctSuggestion, wrongSuggestion, noSuggestions };

// The four figures of one test; all -1 when it did not get that far.
struct TestFigures {
    double distanceToCorrectParent = -1.0;
    double winningSuggestionDistance = -1.0;
    std::int64_t correctParentRank = -1;
    std::int64_t embeddableBookmarksInParentFolder = -1;
};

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
        if (cluster.folderItem == item) return &cluster;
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
        if (ranked[i].first->folderItem == parent) return std::int64_t(i) + 1;
    return -1;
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
        auto reduced = folder.leafItems;
        std::erase_if(reduced, [&](const auto& item) { return uuidOf(item) == bookmarkUUID; });
        if (reduced.size() == folder.leafItems.size()) out.push_back(folder);
        else out.push_back(recluster(folder.folderItem, std::move(reduced)));
    }
    return out;
}

// Correct when the parent is among the suggestions at any place; no suggestions; else wrong.
template <typename Item>
TestOutcome judge(const std::vector<Item>& suggestions, const Item& parent) {
    if (std::find(suggestions.begin(), suggestions.end(), parent) != suggestions.end()) return TestOutcome::correctSuggestion;
    return suggestions.empty() ? TestOutcome::noSuggestions : TestOutcome::wrongSuggestion;
}

}  // namespace KRTFolderSuggestionManagerEvaluator
