// The folder suggestion manager over pages of made-up sites: folders are the mean of their
// bookmarks' embeddings, and the nearest within the distance are suggested.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/BookmarkFolders/KRTFolderSuggestionManager.h"

namespace folder_suggestion_manager_tests {

// Serves both as a bookmark and as a folder's own item in these tests. Two pages are equal when
// their ids are, whatever their contexts hold.
class Page : public KRTBookmarksClusterItem {
public:
    // The URL is built from id_, not from id, which has been moved from by then; id_ is declared
    // before context_ and so is set first. The context is null only when the title is empty and
    // there is no summary.
    Page(std::string id, std::string title, std::optional<std::string> summary)
        : id_(std::move(id)), context_(title.empty() && !summary ? nullptr : KRTPageContext::make(0, *outside::URL::parse("https://" + id_ + ".example/"), title, summary, std::nullopt)) {}
    std::shared_ptr<KRTPageContext> pageContext() const override { return context_; }
    std::string uuidString() const override { return id_; }
    bool operator==(const Page& other) const { return id_ == other.id_; }

private:
    std::string id_;
    std::shared_ptr<KRTPageContext> context_;
};
using PagePtr = std::shared_ptr<Page>;
using Folder = KRTBookmarksFolderCluster<Page>;

PagePtr page(const std::string& id, const std::string& title, std::optional<std::string> summary = std::nullopt) {
    return std::make_shared<Page>(id, title, std::move(summary));
}
// An empty title without a summary gives a null context, so the result can name a folder or be a
// bookmark with nothing to embed.
PagePtr folderItem(const std::string& id) { return page(id, ""); }

// Hands back the folders as the manager's callback delivers them. The callback writes to the local
// out by reference, so the scheduler has to be drained before out is returned.
std::vector<Folder> withMeans(outside::dispatch::TestScheduler& scheduler, KRTFolderSuggestionManager<Page>& manager, std::vector<Folder> folders) {
    std::vector<Folder> out;
    manager.computeMeanEmbeddings(std::move(folders), [&](outside::Result<std::vector<Folder>> computed) { out = *computed; });
    scheduler.runUntilIdle();
    return out;
}

TEST(FolderSuggestionManager, SuggestsTheNearestFoldersWithinItsDistanceNearestFirst) {
    outside::dispatch::TestScheduler scheduler;
    KRTFolderSuggestionManager<Page> manager(1.3, 2);
    auto folders = withMeans(scheduler, manager,
                             {Folder(folderItem("ferries"), {page("t", "Ferry timetable", "Harbour ferry departures"), page("k", "Ferry tickets", "Harbour ferry fares")}),
                              Folder(folderItem("harbour"), {page("h", "Harbour walks", "Harbour ferry walks by the pier")}),
                              Folder(folderItem("roses"), {page("r", "Pruning roses", "Garden roses"), folderItem("no page")}),
                              Folder(folderItem("empty"), {})});
    // Ends the test on a wrong size, as the lines below index up to folders[3].
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0].embeddablePageContextCount, 2);
    EXPECT_EQ(folders[2].embeddablePageContextCount, 1) << "a bookmark without a page context has no embedding";
    // With no bookmarks there is nothing to take a mean of.
    EXPECT_FALSE(folders[3].meanEmbedding);

    struct Case {
        std::string title, summary;
        std::vector<std::string> suggested;
    };
    const Case cases[] = {
        {"Ferry news", "Harbour ferry departures resume", {"ferries", "harbour"}},
        {"Climbing roses", "Garden roses on a trellis", {"roses"}},
        {"Quantum chromodynamics", "Gluon lattice", {}},
    };
    for (const auto& c : cases) {
        auto asked = KRTPageContext::make(0, *outside::URL::parse("https://asked.example/"), c.title, c.summary, std::nullopt);
        // The embedding has to be in place before suggestions are asked for, so the commit is
        // started and the scheduler drained first. A page that skips this is refused, as the end
        // of this test shows.
        asked->commitEmbeddingWithCompletionHandler([](KRTCommitEmbeddingResult) {});
        scheduler.runUntilIdle();
        auto result = manager.evaluateFolderSuggestions(asked, KRTBookmarksItemAttributes::empty(), folders);
        const auto* success = std::get_if<KRTFolderSuggestionManager<Page>::FolderSuggestionResult::Success>(&result.value);
        ASSERT_TRUE(success) << c.title;
        std::vector<std::string> suggested;
        for (const auto& item : success->items) suggested.push_back(item->uuidString());
        // Compared as ordered lists: for the ferry news, harbour before ferries would fail just as
        // a missing folder would.
        EXPECT_EQ(suggested, c.suggested) << c.title;
    }
    // This page has a title but its embedding is never committed, which is what the refusal is
    // about.
    auto unembedded = KRTPageContext::make(0, *outside::URL::parse("https://asked.example/"), "Ferry", std::nullopt, std::nullopt);
    auto refused = manager.evaluateFolderSuggestions(unembedded, KRTBookmarksItemAttributes::empty(), folders);
    const auto* failure = std::get_if<KRTFolderSuggestionManager<Page>::FolderSuggestionResult::Failure>(&refused.value);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error->description(), "The page has no embedding");
}

TEST(FolderSuggestionManager, APageWithoutAWordThatCountsHasNoEmbedding) {
    outside::dispatch::TestScheduler scheduler;
    auto blank = KRTPageContext::make(0, *outside::URL::parse("https://blank.example/"), "", "a b", std::nullopt);
    // Starts empty, so the comparison below also fails if the handler is never called.
    std::optional<KRTCommitEmbeddingResult> result;
    blank->commitEmbeddingWithCompletionHandler([&](KRTCommitEmbeddingResult r) { result = r; });
    scheduler.runUntilIdle();
    EXPECT_EQ(result, KRTCommitEmbeddingResult::noEmbeddableText);
    EXPECT_FALSE(blank->hasEmbedding());
    EXPECT_FALSE(blank->embedding());
    EXPECT_EQ(KRTStringFromCommitEmbeddingResult(*result), "no embeddable text");
    // A value outside the named results is still put into words, with its number.
    EXPECT_EQ(KRTStringFromCommitEmbeddingResult(KRTCommitEmbeddingResult(7)), "commit result 7");
}

}  // namespace folder_suggestion_manager_tests
