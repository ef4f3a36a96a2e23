// Bookmark folder suggestions: which of the person's folders a page would go into. A folder is
// a cluster of its bookmarks whose mean embedding stands for it; the manager suggests the
// folders whose mean embedding lies nearest the page's embedding, within a distance.
//
// Embeddings are those of the page contexts (KRTEmbedding: the tab clustering engine's hashed
// TF-IDF vectors). Generic over the bookmark item type, which is a KRTBookmarksClusterItem
// compared with ==; folders and bookmarks are items of that one type.
//
// The clusters are values; computing their mean embeddings commits the leaf page contexts'
// embeddings one after another and calls back on the main queue. evaluateFolderSuggestions is
// synchronous and is called on the main queue.
#pragma once

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Velloway/PageContext/KRTEmbedding.h"
#include "Outside/Velloway/PageContext/KRTPageContext.h"
#include "Outside/Velloway/TabClustering/KRTTabClusteringKeys.h"

// An error of a folder suggestion: the manager's own, or one of whoever measures it.
class KRTFolderSuggestionErrorType {
public:
    virtual ~KRTFolderSuggestionErrorType() = default;
    virtual std::string description() const = 0;
};
using KRTFolderSuggestionErrorPtr = std::shared_ptr<const KRTFolderSuggestionErrorType>;

// What else is known of the item to be filed besides its page context.
struct KRTBookmarksItemAttributes {
    static KRTBookmarksItemAttributes empty() { return {}; }
};

template <typename T>
concept KRTBookmarksFolderItem = std::derived_from<T, KRTBookmarksClusterItem> && std::equality_comparable<T>;

// Commits the embedding of every page context that has none, one after the other, and hands
// the embeddings of those that have one then (absent contexts are left out), on the main queue.
void KRTCommitPageContextEmbeddings(std::vector<std::shared_ptr<KRTPageContext>> contexts,
                                    std::function<void(std::vector<KRTEmbedding>)> completion);

template <KRTBookmarksFolderItem T>
struct KRTBookmarksFolderCluster {
    using ItemPtr = std::shared_ptr<T>;

    KRTBookmarksFolderCluster(ItemPtr folder, std::vector<ItemPtr> leaves) : folderItem(std::move(folder)), leafItems(std::move(leaves)) {}

    ItemPtr folderItem;
    std::vector<ItemPtr> leafItems;
    std::optional<KRTEmbedding> meanEmbedding;
    // How many leaf items had an embedding when the mean was computed.
    std::int64_t embeddablePageContextCount = 0;

    // This cluster with the mean of its leaves' embeddings (none when no leaf has one), on the
    // main queue.
    void computeMeanEmbedding(std::function<void(KRTBookmarksFolderCluster)> completion) const {
        std::vector<std::shared_ptr<KRTPageContext>> contexts;
        for (const auto& leaf : leafItems)
            if (leaf) contexts.push_back(leaf->pageContext());
        KRTCommitPageContextEmbeddings(std::move(contexts), [cluster = *this, completion = std::move(completion)](std::vector<KRTEmbedding> embeddings) mutable {
            cluster.embeddablePageContextCount = std::int64_t(embeddings.size());
            cluster.meanEmbedding = KRTEmbedding::mean(embeddings);
            completion(std::move(cluster));
        });
    }
};

// The error of the manager itself.
class KRTFolderSuggestionManagerError : public KRTFolderSuggestionErrorType {
public:
    explicit KRTFolderSuggestionManagerError(std::string description) : description_(std::move(description)) {}
    std::string description() const override { return description_; }

private:
    std::string description_;
};

template <KRTBookmarksFolderItem T>
class KRTFolderSuggestionManager {
public:
    using ItemPtr = std::shared_ptr<T>;
    using Cluster = KRTBookmarksFolderCluster<T>;
    struct FolderSuggestionResult {
        struct Success {
            std::vector<ItemPtr> items;
        };
        struct Failure {
            KRTFolderSuggestionErrorPtr error;
        };
        std::variant<Success, Failure> value;
    };

    // Folders farther than `maximumDistance` from the page are never suggested; at most
    // `maximumSuggestions` are.
    explicit KRTFolderSuggestionManager(double maximumDistance = 1.2, std::size_t maximumSuggestions = 3)
        : maximumDistance_(maximumDistance), maximumSuggestions_(maximumSuggestions) {}
    virtual ~KRTFolderSuggestionManager() = default;

    // The folders in their order, each with its mean embedding, computed one after another; on
    // the main queue.
    virtual void computeMeanEmbeddings(std::vector<Cluster> folders, std::function<void(outside::Result<std::vector<Cluster>>)> completion) {
        auto done = std::make_shared<std::vector<Cluster>>();
        auto pending = std::make_shared<std::vector<Cluster>>(std::move(folders));
        computeNext(done, pending, 0, std::move(completion));
    }

    // The folders nearest the page, nearest first (equal distances in the folders' order);
    // fails when the page has no embedding.
    virtual FolderSuggestionResult evaluateFolderSuggestions(const std::shared_ptr<KRTPageContext>& pageContext, const KRTBookmarksItemAttributes&,
                                                             const std::vector<Cluster>& folders) {
        const auto page = pageContext ? pageContext->embedding() : std::nullopt;
        if (!page) return {typename FolderSuggestionResult::Failure{std::make_shared<KRTFolderSuggestionManagerError>("The page has no embedding")}};
        std::vector<std::pair<ItemPtr, double>> near;
        for (const auto& folder : folders) {
            if (!folder.meanEmbedding || !folder.folderItem) continue;
            const double distance = page->distanceTo(*folder.meanEmbedding);
            if (distance <= maximumDistance_) near.emplace_back(folder.folderItem, distance);
        }
        std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        typename FolderSuggestionResult::Success success;
        for (std::size_t i = 0; i < near.size() && i < maximumSuggestions_; ++i) success.items.push_back(near[i].first);
        return {std::move(success)};
    }

private:
    static void computeNext(std::shared_ptr<std::vector<Cluster>> done, std::shared_ptr<std::vector<Cluster>> pending, std::size_t index,
                     std::function<void(outside::Result<std::vector<Cluster>>)> completion) {
        if (index >= pending->size()) return completion(std::move(*done));
        (*pending)[index].computeMeanEmbedding([done, pending, index, completion = std::move(completion)](Cluster cluster) mutable {
            done->push_back(std::move(cluster));
            computeNext(done, pending, index + 1, std::move(completion));
        });
    }

    double maximumDistance_;
    std::size_t maximumSuggestions_;
};
