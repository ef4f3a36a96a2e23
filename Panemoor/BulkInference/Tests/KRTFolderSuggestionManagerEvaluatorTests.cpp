// The folder suggestion evaluator's errors, judging and figures over a small folder list of
// one-number embeddings (the distance is the difference's size).
#include <gtest/gtest.h>

#include <cmath>

#include "Panemoor/BulkInference/KRTFolderSuggestionManagerEvaluator.h"

namespace folder_suggestion_evaluator_tests {

namespace Eval = KRTFolderSuggestionManagerEvaluator;
using Error = Eval::TestError;

struct Point {
    double at = 0;
    double distanceTo(const Point& other) const { return std::fabs(at - other.at); }
};

struct Folder {
    std::string folderItem;
    std::optional<Point> meanEmbedding;
    std::vector<std::string> leafItems = {};
};

TEST(FolderSuggestionEvaluatorErrors, DescribeThemselvesInTheirOwnWords) {
    const std::pair<Error, const char*> cases[] = {
        {{Error::CouldNotCreateEmbeddingForPageContext{"model missing"}}, "Could not create embedding for page context: model missing"},
        {{Error::CouldNotSelectBookmark{3, 12}}, "Could not select bookmark. folders: 3, totalBookmarks: 12"},
        {{Error::CouldNotGetPageContext{"offline"}}, "Could not get page context with reason: offline"},
        {{Error::CouldNotGetPageContext{}}, "Could not get page context"},
        {{Error::FailedToComputeMeanEmbeddingsOnCandidateFolders{}}, "Failed to compute mean embeddings on candidate folders"},
        {{Error::ProvidedPageContextDoesNotHaveSummary{}}, "Page context does not have summary"},
        {{Error::CouldNotFindParentFolderForBookmark{}}, "Could not find parent folder for bookmark"},
    };
    for (const auto& [error, expected] : cases) EXPECT_EQ(error.description(), expected);
}

TEST(FolderSuggestionEvaluatorErrors, ANoBookmarkToDrawCountsTheFoldersAndAllTheirBookmarks) {
    struct Folder {
        std::vector<int> leafItems;
    };
    EXPECT_EQ(Eval::couldNotSelectBookmark(std::vector<Folder>{{{1, 2}}, {{}}, {{3, 4, 5}}}).description(),
              "Could not select bookmark. folders: 3, totalBookmarks: 5");
    EXPECT_EQ(Eval::couldNotSelectBookmark(std::vector<Folder>{}).description(), "Could not select bookmark. folders: 0, totalBookmarks: 0");
}

TEST(FolderSuggestionEvaluatorJudging, TheParentAnywhereAmongTheSuggestionsIsCorrect) {
    using Outcome = Eval::TestOutcome;
    const std::pair<std::vector<std::string>, Outcome> cases[] = {
        {{"travel", "recipes"}, Outcome::correctSuggestion},
        {{"recipes", "travel"}, Outcome::correctSuggestion},
        {{"recipes"}, Outcome::wrongSuggestion},
        {{}, Outcome::noSuggestions},
    };
    for (const auto& [suggestions, expected] : cases) EXPECT_EQ(Eval::judge(suggestions, std::string("travel")), expected);
}

TEST(FolderSuggestionEvaluatorFigures, RankAndDistancesCountOnlyFoldersWithAMeanEmbedding) {
    const std::vector<Folder> folders{{"news", Point{5}}, {"travel", Point{2}}, {"empty", std::nullopt}, {"work", Point{-1}}, {"travel", Point{9}}};
    const std::optional<Point> page = Point{1};
    struct Case {
        std::string parent;
        std::int64_t rank;
        double distance;
    };
    // Distances from 1: travel 1, work 2, news 4, the second "travel" 8, which is never the parent's cluster.
    const Case cases[] = {{"travel", 1, 1.0}, {"work", 2, 2.0}, {"news", 3, 4.0}, {"empty", -1, -1.0}, {"gone", -1, -1.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Eval::rankOf(page, folders, c.parent), c.rank) << c.parent;
        EXPECT_EQ(Eval::distanceToFolder(page, folders, c.parent), c.distance) << c.parent;
    }
    EXPECT_EQ(Eval::rankOf(std::optional<Point>{}, folders, std::string("travel")), -1);
    EXPECT_EQ(Eval::distanceToFolder(std::optional<Point>{}, folders, std::string("travel")), -1.0);
}

TEST(FolderSuggestionEvaluatorFigures, EqualDistancesKeepTheListsOrder) {
    const std::vector<Folder> folders{{"a", Point{2}}, {"b", Point{0}}, {"c", Point{2}}};
    const std::optional<Point> page = Point{1};
    EXPECT_EQ(Eval::rankOf(page, folders, std::string("a")), 1);
    EXPECT_EQ(Eval::rankOf(page, folders, std::string("b")), 2);
    EXPECT_EQ(Eval::rankOf(page, folders, std::string("c")), 3);
}

TEST(FolderSuggestionEvaluatorLeaveOneOut, ReclustersEveryFolderThatHeldTheBookmarkAndKeepsTheOthersAsGiven) {
    const std::vector<Folder> folders{{"news", Point{5}, {"b1", "b2"}}, {"travel", Point{2}, {"b3"}}, {"both", Point{7}, {"b2", "b4", "b2"}}};
    std::vector<std::string> reclustered;
    auto recluster = [&](const std::string& item, std::vector<std::string> leaves) {
        reclustered.push_back(item);
        return Folder{item, Point{double(leaves.size())}, std::move(leaves)};
    };
    const auto out = Eval::leaveOneOut(folders, "b2", [](const std::string& leaf) { return leaf; }, recluster);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(reclustered, (std::vector<std::string>{"news", "both"}));
    EXPECT_EQ(out[0].leafItems, std::vector<std::string>{"b1"});
    EXPECT_EQ(out[0].meanEmbedding->at, 1.0);
    EXPECT_EQ(out[1].meanEmbedding->at, 2.0) << "kept with the mean embedding it carried";
    EXPECT_EQ(out[2].leafItems, std::vector<std::string>{"b4"});
    EXPECT_EQ(folders[0].leafItems.size(), 2u) << "the caller's folders stay as they were";

    reclustered.clear();
    const auto untouched = Eval::leaveOneOut(folders, "B2", [](const std::string& leaf) { return leaf; }, recluster);
    EXPECT_TRUE(reclustered.empty()) << "identifiers match exactly";
    EXPECT_EQ(untouched[2].leafItems.size(), 3u);
}

}  // namespace folder_suggestion_evaluator_tests
