// The folder suggestion evaluator's errors, judging and figures over a small folder list of
// one-number embeddings (the distance is the difference's size); its tests run over bookmarks
// of made-up pages with the folder suggestion manager, whose answers a test may plan, and
// its page contexts come through the site metadata manager.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Panemoor/BulkInference/KRTFolderSuggestionManagerEvaluator.h"
#include "Panemoor/InPageScripting/PageContext/KRTPageContextProvider.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"

namespace folder_suggestion_evaluator_tests {

namespace Eval = KRTFolderSuggestionManagerEvaluator;
using Error = Eval::TestError;

// Stands in for an embedding in the evaluator's helpers, which are handed a way to measure
// distance and nothing else. Whole numbers keep each expected distance exact, so the tests can
// compare doubles with plain equality.
struct Point {
    double at = 0;
    double distanceTo(const Point& other) const { return std::fabs(at - other.at); }
};

// Carries the member names of the real folder cluster, with a plain string as the folder item, so
// a parent is matched by comparing text. The default for leafItems lets the rank and distance
// tests leave the leaves out.
struct Folder {
    std::string folderItem;
    std::optional<Point> meanEmbedding;
    std::vector<std::string> leafItems = {};
};

TEST(FolderSuggestionEvaluatorErrors, DescribeThemselvesInTheirOwnWords) {
    // The inner braces build an Error from one of its reason types. The page context reason
    // appears twice because its text is optional: with "offline" the description gains " with
    // reason: offline", and without a text that whole tail is dropped.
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
    // This local type hides the outer Folder and holds nothing but leaves, and those are plain
    // ints. The test therefore compiles only while couldNotSelectBookmark asks no more of a folder
    // than its leafItems.
    struct Folder {
        std::vector<int> leafItems;
    };
    // The bookmark total is the sum over the folders, 2 + 0 + 3 = 5, and the folder without leaves
    // still counts as one of the three.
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
    // The parent is "travel" throughout. Its place in the list has no effect on the outcome, and
    // an empty list is an outcome of its own, not a wrong suggestion.
    for (const auto& [suggestions, expected] : cases) EXPECT_EQ(Eval::judge(suggestions, std::string("travel")), expected);
}

TEST(FolderSuggestionEvaluatorFigures, RankAndDistancesCountOnlyFoldersWithAMeanEmbedding) {
    // "travel" is listed twice, at 2 and at 9, to pin which cluster stands for a parent when the
    // item repeats: the nearer one, which here is also the first in the list. "empty" has no mean
    // and so takes no place in the ranking.
    const std::vector<Folder> folders{{"news", Point{5}}, {"travel", Point{2}}, {"empty", std::nullopt}, {"work", Point{-1}}, {"travel", Point{9}}};
    const std::optional<Point> page = Point{1};
    // Ranks start at 1 for the nearest folder. Both figures are -1 when they can't be worked out,
    // either because the parent has no mean embedding ("empty") or because it isn't in the list
    // ("gone").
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
    // A page without an embedding has no distance to anything, so both figures fall back to -1
    // even for a parent that is listed and has a mean.
    EXPECT_EQ(Eval::rankOf(std::optional<Point>{}, folders, std::string("travel")), -1);
    EXPECT_EQ(Eval::distanceToFolder(std::optional<Point>{}, folders, std::string("travel")), -1.0);
}

TEST(FolderSuggestionEvaluatorFigures, EqualDistancesKeepTheListsOrder) {
    // All three folders lie at distance 1 from the page at 1, on either side of it. The ranks 1, 2
    // and 3 can then come from nothing but list order, so the ranking has to break ties by
    // position.
    const std::vector<Folder> folders{{"a", Point{2}}, {"b", Point{0}}, {"c", Point{2}}};
    const std::optional<Point> page = Point{1};
    EXPECT_EQ(Eval::rankOf(page, folders, std::string("a")), 1);
    EXPECT_EQ(Eval::rankOf(page, folders, std::string("b")), 2);
    EXPECT_EQ(Eval::rankOf(page, folders, std::string("c")), 3);
}

TEST(FolderSuggestionEvaluatorLeaveOneOut, ReclustersEveryFolderThatHeldTheBookmarkAndKeepsTheOthersAsGiven) {
    // "b2" sits in two folders and twice in the last one, so the test shows both that more than
    // one folder is reclustered and that every copy within a folder is taken out.
    const std::vector<Folder> folders{{"news", Point{5}, {"b1", "b2"}}, {"travel", Point{2}, {"b3"}}, {"both", Point{7}, {"b2", "b4", "b2"}}};
    std::vector<std::string> reclustered;
    // Gives the new folder a mean equal to its number of leaves, so a recomputed mean can be told
    // from a carried one: "news" starts at 5 and comes back at 1, while "travel" keeps its 2. It
    // also notes the order in which folders are reclustered.
    auto recluster = [&](const std::string& item, std::vector<std::string> leaves) {
        reclustered.push_back(item);
        return Folder{item, Point{double(leaves.size())}, std::move(leaves)};
    };
    // Leaves are plain strings here, so the function that yields a leaf's identifier returns the
    // leaf itself.
    const auto out = Eval::leaveOneOut(folders, "b2", [](const std::string& leaf) { return leaf; }, recluster);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(reclustered, (std::vector<std::string>{"news", "both"}));
    EXPECT_EQ(out[0].leafItems, std::vector<std::string>{"b1"});
    EXPECT_EQ(out[0].meanEmbedding->at, 1.0);
    EXPECT_EQ(out[1].meanEmbedding->at, 2.0) << "kept with the mean embedding it carried";
    EXPECT_EQ(out[2].leafItems, std::vector<std::string>{"b4"});
    EXPECT_EQ(folders[0].leafItems.size(), 2u) << "the caller's folders stay as they were";

    // The record must be emptied first, or the two names from the first call would hide whether
    // the second call reclustered anything. "B2" differs from "b2" in case alone, and all three
    // leaves of the last folder stay.
    reclustered.clear();
    const auto untouched = Eval::leaveOneOut(folders, "B2", [](const std::string& leaf) { return leaf; }, recluster);
    EXPECT_TRUE(reclustered.empty()) << "identifiers match exactly";
    EXPECT_EQ(untouched[2].leafItems.size(), 3u);
}

// A bookmark or a folder: the same object is the same item; the identifier alone is matched
// only where leaf items are taken out.
class Item : public KRTBookmarksClusterItem {
public:
    Item(std::string uuid, std::string title, std::optional<std::string> summary)
        : uuid_(std::move(uuid)), context_(KRTPageContext::make(0, *outside::URL::parse("https://" + uuid_ + ".example/"), std::move(title), std::move(summary), std::nullopt)) {}
    std::shared_ptr<KRTPageContext> pageContext() const override { return context_; }
    std::string uuidString() const override { return uuid_; }
    bool operator==(const Item& other) const { return this == &other; }

private:
    // Must stay declared before context_: members are initialised in declaration order, and
    // context_ builds its address from uuid_, not from the parameter, which has been moved from by
    // then.
    std::string uuid_;
    std::shared_ptr<KRTPageContext> context_;
};
using ItemPtr = std::shared_ptr<Item>;
using Cluster = KRTBookmarksFolderCluster<Item>;
using Manager = KRTFolderSuggestionManager<Item>;

// The manager with planned answers: the suggestions by folder identifier, or a failure.
class PlannedManager : public Manager {
public:
    // Counts each run that goes through the virtual call, failed ones included. A planned failure
    // is answered during the call itself, and otherwise the real computation takes over with the
    // same completion.
    void computeMeanEmbeddings(std::vector<Cluster> folders, std::function<void(outside::Result<std::vector<Cluster>>)> completion) override {
        ++meanEmbeddingRuns;
        if (meanEmbeddingsFail) return completion(outside::Error::withDescription("PlannedManager", 1, "no embeddings today"));
        Manager::computeMeanEmbeddings(std::move(folders), std::move(completion));
    }
    // A planned failure wins over planned suggestions, and with neither set the real manager
    // decides. The folders are recorded before that choice, so a test can inspect what it was
    // asked about whichever way the answer goes.
    FolderSuggestionResult evaluateFolderSuggestions(const std::shared_ptr<KRTPageContext>& page, const KRTBookmarksItemAttributes& attributes,
                                                     const std::vector<Cluster>& folders) override {
        seenFolders = folders;
        if (failure) return {FolderSuggestionResult::Failure{std::make_shared<KRTFolderSuggestionManagerError>(*failure)}};
        if (!suggestions) return Manager::evaluateFolderSuggestions(page, attributes, folders);
        FolderSuggestionResult::Success success;
        // Turns the planned identifiers into the folder items of this very call, in the order they
        // were planned. An identifier that matches none of the given folders is dropped without
        // notice.
        for (const auto& uuid : *suggestions)
            for (const auto& folder : folders)
                if (folder.folderItem->uuidString() == uuid) success.items.push_back(folder.folderItem);
        return {success};
    }

    bool meanEmbeddingsFail = false;
    int meanEmbeddingRuns = 0;
    std::optional<std::string> failure;
    // Unset and empty mean different things: unset leaves the choice to the real manager, while an
    // empty list is a successful answer that suggests nothing.
    std::optional<std::vector<std::string>> suggestions;
    // A copy of the folders from the latest evaluation, taken after the tested bookmark has been
    // left out, which lets a test check that step from outside.
    std::vector<Cluster> seenFolders;
};

// The members follow the parameter order of the single-test report, because the logger fills this
// by position. Reordering them would mix up the four flags or swap the two distances without a
// compile error.
struct SingleReport {
    bool success, failure, noSuggestions, error;
    std::optional<std::string> errorString;
    std::string uniqueID;
    double distanceToCorrectParent, winningSuggestionDistance;
    std::int64_t correctParentRank, embeddableBookmarksInParentFolder;
};

// Keeps the arguments of both kinds of report as they arrive and judges nothing, so tests can
// compare whole reports and count them.
class RecordingLogger : public KRTAnalyticsLogger {
public:
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void reportResultsForOneStepBookmarkingSingleTestEvalWithSuccess(bool success, bool failure, bool noSuggestions, bool error,
                                                                     const std::optional<std::string>& errorString, const std::string& uniqueID,
                                                                     double toParent, double toWinner, std::int64_t rank, std::int64_t embeddable) override {
        singles.push_back({success, failure, noSuggestions, error, errorString, uniqueID, toParent, toWinner, rank, embeddable});
    }
    void reportResultsForOneStepBookmarkingEvalWithNumberOfFolders(std::int64_t folders, std::int64_t bookmarks, std::int64_t conducted, std::int64_t successful,
                                                                   std::int64_t failed, std::int64_t noSuggestions, std::int64_t errors,
                                                                   const std::string& uniqueID) override {
        // The column order is folders, bookmarks, conducted, successful, failed, no suggestions,
        // errors. The expected rows in the several-tests case rely on it: {2, 3, 3, 2, 0, 0, 1}
        // reads as two folders, three bookmarks, three tests, two successes and one error.
        summaries.push_back({folders, bookmarks, conducted, successful, failed, noSuggestions, errors});
        summaryIDs.push_back(uniqueID);
    }
    std::vector<SingleReport> singles;
    std::vector<std::vector<std::int64_t>> summaries;
    std::vector<std::string> summaryIDs;
};

// The pages: two about ferries, two about roses, one about nothing that counts.
const std::map<std::string, std::pair<std::string, std::optional<std::string>>> kPages{
    {"times", {"Ferry Timetable", "Ferry departures from the harbour pier every hour, ferry timetable"}},
    {"tickets", {"Ferry Tickets", "Ferry tickets for the harbour crossing, ferry fares"}},
    {"pruning", {"Rose Pruning", "Pruning garden roses in spring, rose garden care"}},
    {"feeding", {"Rose Feeding", "Feeding garden roses, rose garden soil"}},
    {"blank", {"", "a b"}},
    {"bare", {"No Summary", ""}},
};

// Holds one planned manager, one recording logger and the page items, and offers the callbacks the
// evaluator asks for. Layouts made by folders() also fill the parent map, so a test that wants
// another parent has to change the map afterwards.
class FolderSuggestionEvaluatorRun : public ::testing::Test {
protected:
    void SetUp() override {
        KRTAnalyticsLogger::setSharedLogger(logger);
        outside::log::setDebugLoggingEnabled(true);
        // The texts are private in the log; shown here to check them.
        outside::log::setPrivateLoggingEnabled(true);
        // The sink captures this fixture, so it has to be removed before the fixture goes away. It
        // keeps one category, which stops messages from elsewhere from upsetting the checks that
        // count or compare lines.
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            if (record.category == "bookmarkClustering") lines.push_back(record.message);
        });
    }
    // The logger, the sink and the log switches are shared by the whole process, so each is put
    // back here; otherwise later tests would report into this fixture.
    void TearDown() override {
        outside::log::setSinkForTesting(nullptr);
        outside::log::setDebugLoggingEnabled(false);
        outside::log::setPrivateLoggingEnabled(false);
        KRTAnalyticsLogger::setSharedLogger(nullptr);
    }

    // Returns the same object for the same identifier until items is cleared. Folders, leaves and
    // parents are compared as objects, so a second object for "ferries" would not count as the
    // parent.
    ItemPtr item(const std::string& uuid) {
        auto& made = items[uuid];
        if (!made) {
            // Identifiers without a page, such as folder names, "x1" or "loose", use the
            // identifier as their title and have no summary at all, which is not the same as the
            // empty summary of "bare".
            auto page = kPages.count(uuid) ? kPages.at(uuid) : std::pair<std::string, std::optional<std::string>>{uuid, std::nullopt};
            made = std::make_shared<Item>(uuid, page.first, page.second);
        }
        return made;
    }
    // Folders by identifier, each with its leaves.
    std::vector<Cluster> folders(const std::vector<std::pair<std::string, std::vector<std::string>>>& layout) {
        std::vector<Cluster> out;
        for (const auto& [folder, leaves] : layout) {
            std::vector<ItemPtr> leafItems;
            for (const auto& leaf : leaves) leafItems.push_back(item(leaf));
            out.emplace_back(item(folder), std::move(leafItems));
            // A leaf listed in several folders ends up with the last one as its parent: with
            // "pruning" in "roses" and then in "saved", the parent is "saved".
            for (const auto& leaf : leaves) parents[leaf] = item(folder);
        }
        return out;
    }
    // The bookmark is noted before a planned error is returned, so createdFor counts requests, not
    // successes. The page handed out is the bookmark's own object, and an embedding committed to
    // it stays with the bookmark.
    Eval::CreatePageContext<Item> pageContexts() {
        return [this](const ItemPtr& bookmark) -> Eval::PageContextResult {
            createdFor.push_back(bookmark->uuidString());
            if (pageContextError) return *pageContextError;
            return bookmark->pageContext();
        };
    }
    Eval::GetParentFolder<Item> parentFolders() {
        // Looks before it reads, because operator[] would insert an entry for an unknown bookmark.
        // Such a bookmark gets a null parent.
        return [this](const ItemPtr& bookmark) { return parents.count(bookmark->uuidString()) ? parents[bookmark->uuidString()] : nullptr; };
    }
    // Looks the identifiers up among the fixture's items, so the tested bookmarks are the same
    // objects the layout holds. The overload below takes objects directly, for a bookmark that
    // must differ from the one in its folder.
    std::optional<Eval::TestResult> precomputed(const std::vector<std::string>& candidates, std::vector<Cluster> layout) {
        std::vector<ItemPtr> bookmarks;
        for (const auto& uuid : candidates) bookmarks.push_back(item(uuid));
        return precomputed(bookmarks, std::move(layout));
    }
    // Computes the means first and then runs one leave-one-out test on the result. The answer
    // stays unset if the test doesn't complete, so callers check it before use where that matters.
    std::optional<Eval::TestResult> precomputed(const std::vector<ItemPtr>& bookmarks, std::vector<Cluster> layout) {
        std::optional<Eval::TestResult> result;
        bool computed = false;
        // The qualified name bypasses the override in the planned manager, so preparing the means
        // neither adds to meanEmbeddingRuns nor obeys meanEmbeddingsFail.
        manager->Manager::computeMeanEmbeddings(std::move(layout), [&](outside::Result<std::vector<Cluster>> withMeans) {
            computed = true;
            Eval::performLeaveOneOutTestWithPrecomputedEmbeddings<Item>(bookmarks, manager, *withMeans, runID, pageContexts(), parentFolders(),
                                                                        [&](Eval::TestResult r) { result = r; });
        });
        // The callbacks write to locals of this method by reference, so all queued work has to
        // finish before it returns.
        scheduler.runUntilIdle();
        // Separates means that were not delivered from a test that gave no result, as both would
        // leave the result unset.
        EXPECT_TRUE(computed);
        return result;
    }
    // Compares whole messages, so the expected text needs the full prefix and wording.
    bool logged(const std::string& line) const { return std::count(lines.begin(), lines.end(), line) > 0; }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<PlannedManager> manager = std::make_shared<PlannedManager>();
    std::map<std::string, ItemPtr> items;
    std::map<std::string, ItemPtr> parents;
    std::optional<Error> pageContextError;
    std::vector<std::string> createdFor;
    std::vector<std::string> lines;
    outside::UUID runID = outside::UUID::random();
};

TEST_F(FolderSuggestionEvaluatorRun, EveryWayATestEndsIsJudgedAndReportedOnce) {
    using Outcome = Eval::TestOutcome;
    // An unset suggestions list lets the real manager choose. The rank comes from embedding
    // distance and not from the suggestions, which is why "parent second" expects rank 1 although
    // the plan puts "ferries" behind "roses".
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        std::vector<std::pair<std::string, std::vector<std::string>>> layout;
        std::optional<std::vector<std::string>> suggestions;
        std::optional<std::string> managerFailure;
        std::optional<Error> pageContextError;
        Outcome outcome;
        std::optional<std::string> error;
        std::int64_t rank;
        // Counts what is left in the parent folder once the tested bookmark is out: "ferries"
        // holds "times" and "tickets", so testing "times" leaves 1. It is -1 when the test fails
        // and 0 when the parent isn't among the candidates.
        std::int64_t embeddable;
        // The bookmark's parent is a folder that is not among the candidates.
        bool parentElsewhere = false;
    };
    const std::vector<std::pair<std::string, std::vector<std::string>>> ferriesAndRoses{{"ferries", {"times", "tickets"}}, {"roses", {"pruning", "feeding"}}};
    // The first row's totals come from the layout, 4 + 5 + 3 = 12 bookmarks in 3 folders, though
    // there is no candidate to draw. "loose" has no summary either, yet the error expected for it
    // is the missing parent.
    const Case cases[] = {
        {"no bookmark", {}, {{"a", {"x1", "x2", "x3", "x4"}}, {"b", {"y1", "y2", "y3", "y4", "y5"}}, {"c", {"z1", "z2", "z3"}}}, {}, {}, {},
         Outcome::failure, "Could not select bookmark. folders: 3, totalBookmarks: 12", -1, -1},
        {"page context error", {"times"}, ferriesAndRoses, {}, {}, Error{Error::CouldNotGetPageContext{"offline"}}, Outcome::failure,
         "Could not get page context with reason: offline", -1, -1},
        {"no parent", {"loose"}, ferriesAndRoses, {}, {}, {}, Outcome::failure, "Could not find parent folder for bookmark", -1, -1},
        {"empty summary", {"bare"}, {{"ferries", {"times", "bare"}}}, {}, {}, {}, Outcome::failure, "Page context does not have summary", -1, -1},
        {"nothing to embed", {"blank"}, {{"ferries", {"times", "blank"}}}, {}, {}, {}, Outcome::failure,
         "Could not create embedding for page context: no embeddable text", -1, -1},
        {"manager failure", {"times"}, ferriesAndRoses, {}, "suggestions are off", {}, Outcome::failure, "suggestions are off", -1, -1},
        {"parent second", {"times"}, ferriesAndRoses, std::vector<std::string>{"roses", "ferries"}, {}, {}, Outcome::correctSuggestion, {}, 1, 1},
        {"parent missing", {"times"}, ferriesAndRoses, std::vector<std::string>{"roses"}, {}, {}, Outcome::wrongSuggestion, {}, 1, 1},
        {"nothing suggested", {"times"}, ferriesAndRoses, std::vector<std::string>{}, {}, {}, Outcome::noSuggestions, {}, 1, 1},
        {"the manager's own choice", {"pruning"}, ferriesAndRoses, {}, {}, {}, Outcome::correctSuggestion, {}, 1, 1},
        {"parent elsewhere", {"times"}, ferriesAndRoses, std::vector<std::string>{"ferries"}, {}, {}, Outcome::wrongSuggestion, {}, -1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh items mean fresh pages, so an embedding committed in one case can't carry over to
        // the next. The log lines are kept on purpose, because the checks after the loop look for
        // messages from different cases.
        items.clear();
        parents.clear();
        logger->singles.clear();
        manager->suggestions = c.suggestions;
        manager->failure = c.managerFailure;
        pageContextError = c.pageContextError;
        auto layout = folders(c.layout);
        // Has to come after folders(), which has just set the parent to "ferries". "archive" is
        // then a real item that no candidate folder has, so even the planned suggestion "ferries"
        // is judged wrong.
        if (c.parentElsewhere) parents[c.candidates[0]] = item("archive");
        const auto result = precomputed(c.candidates, std::move(layout));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, c.outcome);
        EXPECT_EQ(result->error ? std::optional(result->error->description()) : std::nullopt, c.error);
        ASSERT_EQ(logger->singles.size(), 1u);
        const auto& report = logger->singles[0];
        // The names cross over here: the report's failure flag stands for a wrong suggestion,
        // while a test that failed to run is reported under error. Exactly one of the four flags
        // is expected to be set.
        EXPECT_EQ((std::vector<bool>{report.success, report.failure, report.noSuggestions, report.error}),
                  (std::vector<bool>{c.outcome == Outcome::correctSuggestion, c.outcome == Outcome::wrongSuggestion, c.outcome == Outcome::noSuggestions,
                                     c.outcome == Outcome::failure}));
        EXPECT_EQ(report.errorString, c.error);
        EXPECT_EQ(report.uniqueID, runID.uuidString());
        EXPECT_EQ(report.correctParentRank, c.rank);
        EXPECT_EQ(report.embeddableBookmarksInParentFolder, c.embeddable);
        if (c.outcome == Outcome::failure) {
            EXPECT_EQ(report.distanceToCorrectParent, -1.0);
            EXPECT_EQ(report.winningSuggestionDistance, -1.0);
            EXPECT_TRUE(logged("Folder Suggestion Eval: " + *c.error));
        } else if (c.parentElsewhere) {
            // The two distances are independent. The parent is not among the folders and gives -1,
            // while the winning suggestion "ferries" has a mean and so a real distance.
            EXPECT_EQ(report.distanceToCorrectParent, -1.0);
            EXPECT_GT(report.winningSuggestionDistance, 0.0);
        } else {
            EXPECT_GT(report.distanceToCorrectParent, 0.0);
            EXPECT_LT(report.distanceToCorrectParent, 2.0);
            // A negative winning distance marks the absence of a winner and is expected exactly
            // when nothing was suggested, for right and wrong answers alike.
            EXPECT_EQ(report.winningSuggestionDistance < 0, c.outcome == Outcome::noSuggestions);
        }
        if (c.outcome == Outcome::wrongSuggestion)
            EXPECT_TRUE(logged("Folder Suggestion Eval: Failed to find correct parent. Distance to correct parent: " +
                               Eval::detail::fixedPoint(report.distanceToCorrectParent)));
    }
    EXPECT_TRUE(logged("Folder Suggestion Eval: Could not find a bookmark to test. folders: 3, totalBookmarks: 12, candidateBookmarks: 0"));
    EXPECT_TRUE(logged("Folder Suggestion Eval: Could not determine parent folder for selected bookmark"));
    EXPECT_TRUE(logged("Folder Suggestion Eval: Found correct parent"));
    EXPECT_TRUE(logged("Folder Suggestion Eval: No suggestions returned"));
}

TEST_F(FolderSuggestionEvaluatorRun, APageWithoutSummaryIsRefusedBeforeAnyEmbeddingAndAnEmbeddedPageIsNotCommittedAgain) {
    auto layout = folders({{"ferries", {"times", "tickets"}}});
    // "bare" is in no folder of the layout, so its parent is set by hand for the lookup to
    // succeed. Staying out of the layout also keeps its page from being embedded while the means
    // are computed, which the hasEmbedding check depends on.
    parents["bare"] = item("ferries");
    auto result = precomputed({"bare"}, layout);
    EXPECT_EQ(result->error->description(), "Page context does not have summary");
    EXPECT_FALSE(item("bare")->pageContext()->hasEmbedding());
    EXPECT_FALSE(logged("Folder Suggestion Eval: computed bookmark embedding"));

    // The folder holds another object of the tested bookmark's identifier, so the bookmark's
    // own page has no embedding until the test commits it.
    lines.clear();
    manager->suggestions = std::vector<std::string>{"ferries"};
    // Built directly, not through item(), which would return the object already in the folder. The
    // two share an identifier but not a page, so computing the folder's mean embeds the other page
    // and leaves this one for the test itself.
    auto tested = std::make_shared<Item>("times", "Ferry Timetable", kPages.at("times").second);
    result = precomputed({tested}, folders({{"ferries", {"times", "tickets"}}}));
    EXPECT_EQ(result->outcome, Eval::TestOutcome::correctSuggestion);
    EXPECT_TRUE(logged("Folder Suggestion Eval: computed bookmark embedding"));
    EXPECT_TRUE(tested->pageContext()->hasEmbedding());
    // The line from the first run would otherwise still be found. The second run reuses the same
    // object, whose page now has its embedding, so no new line is expected.
    lines.clear();
    result = precomputed({tested}, folders({{"ferries", {"times", "tickets"}}}));
    EXPECT_EQ(result->outcome, Eval::TestOutcome::correctSuggestion);
    EXPECT_FALSE(logged("Folder Suggestion Eval: computed bookmark embedding"));
}

TEST_F(FolderSuggestionEvaluatorRun, TheBookmarkLeavesEveryFolderHoldingItsIdentifierAndTheOthersKeepTheirMeans) {
    auto layout = folders({{"ferries", {"times", "tickets"}}, {"roses", {"pruning", "feeding"}}, {"saved", {"pruning"}}});
    // Another object with the pruning page's identifier, listed beside it.
    auto twin = std::make_shared<Item>("pruning", "Rose Pruning", kPages.at("pruning").second);
    // Added after folders() built the layout, so "roses" holds three leaves: the pruning page, the
    // feeding page and the twin. Taking out by identifier leaves just "feeding", whereas taking
    // out by object would leave the twin behind.
    layout[1].leafItems.push_back(twin);
    manager->suggestions = std::vector<std::string>{"roses"};
    const auto result = precomputed({"pruning"}, layout);
    EXPECT_EQ(result->outcome, Eval::TestOutcome::wrongSuggestion) << "the parent is the last folder that named it";
    ASSERT_EQ(manager->seenFolders.size(), 3u);
    EXPECT_EQ(manager->seenFolders[0].leafItems.size(), 2u);
    EXPECT_EQ(manager->seenFolders[1].leafItems, std::vector<ItemPtr>{item("feeding")});
    EXPECT_TRUE(manager->seenFolders[2].leafItems.empty());
    // "saved" held nothing but the tested bookmark, so it stays in the list with no leaves and no
    // mean. That is what gives the parent's distance and rank of -1 further down.
    EXPECT_FALSE(manager->seenFolders[2].meanEmbedding);
    // One line is logged per changed folder: "roses" goes from 3 to 1 and "saved" from 1 to 0.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Folder Suggestion Eval: original folder count (3), filtered count (1)"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Folder Suggestion Eval: original folder count (1), filtered count (0)"), 1);
    EXPECT_EQ(logger->singles[0].embeddableBookmarksInParentFolder, 0) << "the parent folder is left empty";
    EXPECT_EQ(logger->singles[0].distanceToCorrectParent, -1.0);
    EXPECT_EQ(logger->singles[0].correctParentRank, -1);
    EXPECT_EQ(layout[1].leafItems.size(), 3u) << "the caller's folders stay as they were";
}

TEST_F(FolderSuggestionEvaluatorRun, AFailedMeanEmbeddingIsTheSingleTestsFailure) {
    manager->meanEmbeddingsFail = true;
    std::optional<Eval::TestResult> result;
    // This entry point computes the means itself through the virtual call, unlike the fixture's
    // precomputed(), so the planned failure takes effect.
    Eval::performLeaveOneOutTest<Item>({item("times")}, manager, folders({{"ferries", {"times", "tickets"}}}), runID, pageContexts(), parentFolders(),
                                       [&](Eval::TestResult r) { result = r; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error->description(), "Failed to compute mean embeddings on candidate folders");
    EXPECT_TRUE(logged("Folder Suggestion Eval: Failed to compute mean embeddings on all candidate folders."));
    ASSERT_EQ(logger->singles.size(), 1u);
    EXPECT_EQ(logger->singles[0].correctParentRank, -1);
    // The means come first: when they fail, no page context is requested, yet the single test
    // still delivers a result and one report.
    EXPECT_TRUE(createdFor.empty());
}

TEST_F(FolderSuggestionEvaluatorRun, SeveralTestsTakeTheBookmarksInFreshShuffledPassesAndReportTheirTotals) {
    // Means are computed once for the whole batch, however many tests run, and not at all without
    // candidates. When they fail, the summary shows 0 tests conducted and every requested test as
    // an error, 10 for a count of 10, and no results line is logged.
    struct Case {
        std::vector<std::string> candidates;
        std::size_t testCount;
        bool meanEmbeddingsFail;
        int meanEmbeddingRuns;
        std::vector<std::vector<std::int64_t>> summaries;
        std::optional<std::string> resultsLine;
    };
    const Case cases[] = {
        {{"times", "pruning"}, 5, false, 1, {{2, 2, 5, 5, 0, 0, 0}}, "Folder Suggestion Eval Results: 5 successful, 0 failed, 0 no suggestions, 0 errors out of 5 tests"},
        {{"times"}, 3, false, 1, {{2, 1, 3, 3, 0, 0, 0}}, "Folder Suggestion Eval Results: 3 successful, 0 failed, 0 no suggestions, 0 errors out of 3 tests"},
        {{"times", "pruning", "loose"}, 3, false, 1, {{2, 3, 3, 2, 0, 0, 1}}, "Folder Suggestion Eval Results: 2 successful, 0 failed, 0 no suggestions, 1 errors out of 3 tests"},
        {{"times"}, 0, false, 1, {{2, 1, 0, 0, 0, 0, 0}}, "Folder Suggestion Eval Results: 0 successful, 0 failed, 0 no suggestions, 0 errors out of 0 tests"},
        {{"times"}, 10, true, 1, {{2, 1, 0, 0, 0, 0, 10}}, std::nullopt},
        {{}, 4, false, 0, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Packs both sizes into one number to tell the cases apart in a failure message: 2
        // candidates and 5 tests show as 205.
        SCOPED_TRACE(c.candidates.size() * 100 + c.testCount);
        items.clear();
        parents.clear();
        lines.clear();
        createdFor.clear();
        logger->singles.clear();
        logger->summaries.clear();
        manager->meanEmbeddingRuns = 0;
        manager->meanEmbeddingsFail = c.meanEmbeddingsFail;
        std::vector<ItemPtr> bookmarks;
        for (const auto& uuid : c.candidates) bookmarks.push_back(item(uuid));
        bool done = false;
        Eval::performMultipleTests<Item>(c.testCount, bookmarks, manager, folders({{"ferries", {"times", "tickets"}}, {"roses", {"pruning", "feeding"}}}), runID,
                                         pageContexts(), parentFolders(), [&] { done = true; });
        scheduler.runUntilIdle();
        // Completion is expected in every case, including no candidates, zero tests and failed
        // means, so a caller may wait for it without special handling.
        ASSERT_TRUE(done);
        EXPECT_EQ(manager->meanEmbeddingRuns, c.meanEmbeddingRuns);
        EXPECT_EQ(logger->summaries, c.summaries);
        EXPECT_EQ(logged(c.resultsLine.value_or("")), c.resultsLine.has_value());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Folder Suggestion Eval Results:"); }),
                  c.resultsLine ? 1 : 0);
        const bool runs = !c.candidates.empty() && !c.meanEmbeddingsFail;
        // "loose" is counted here although it has no parent, which shows that the page context is
        // requested before the parent is looked up.
        EXPECT_EQ(createdFor.size(), runs ? c.testCount : 0u);
        EXPECT_EQ(logger->singles.size(), runs ? c.testCount : 0u);
        // Tests are numbered from 1, so the last one reads "5/5". A count of zero starts no test
        // and has no such line to look for.
        if (runs && c.testCount) EXPECT_TRUE(logged("Folder Suggestion Eval: ***** Starting test " + std::to_string(c.testCount) + "/" + std::to_string(c.testCount) + " *****"));
        // Each pass takes every bookmark once.
        for (std::size_t pass = 0; pass * c.candidates.size() < createdFor.size(); ++pass) {
            std::vector<std::string> taken(createdFor.begin() + pass * c.candidates.size(),
                                           createdFor.begin() + std::min(createdFor.size(), (pass + 1) * c.candidates.size()));
            // Sorting puts equal identifiers side by side, which adjacent_find needs to notice a
            // repeat. The order within a pass is shuffled and is therefore not checked.
            std::sort(taken.begin(), taken.end());
            EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end()) << "pass " << pass;
        }
        // Compares the whole log, so the skip message must also be the one line written.
        if (c.candidates.empty()) EXPECT_EQ(lines, std::vector<std::string>{"Folder Suggestion Eval: no candidate bookmarks, skipping evaluation"});
        if (c.meanEmbeddingsFail)
            EXPECT_TRUE(logged("Folder Suggestion Eval: Failed to compute embeddings for multiple tests: Failed to compute mean embeddings on candidate folders"));
    }
}

TEST_F(FolderSuggestionEvaluatorRun, WithoutAnAnalyticsLoggerTheTestsRunTheSameAndOnlyLog) {
    // Undoes what SetUp installed. The fixture still owns the recording logger, so the last check
    // can confirm that nothing reached it.
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    bool done = false;
    Eval::performMultipleTests<Item>(2, {item("times")}, manager, folders({{"ferries", {"times", "tickets"}}}), runID, pageContexts(), parentFolders(),
                                     [&] { done = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(logged("Folder Suggestion Eval Results: 2 successful, 0 failed, 0 no suggestions, 0 errors out of 2 tests"));
    EXPECT_TRUE(logger->singles.empty());
}

// Answers page context requests at once with a planned response.
class AnsweringProvider : public KRTSiteMetadataProvider {
public:
    // The cast yields null for any other kind of request, which makes this provider decline it.
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override { return dynamic_cast<const KRTPageContextRequest*>(request.get()); }
    // Keeps the request so its fields can be checked afterwards, and marks the response as final.
    // The planned response may be null, which is one of the tested cases.
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override {
        asked = std::dynamic_pointer_cast<const KRTPageContextRequest>(request);
        willProvideUpdates = false;
        return response;
    }
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr&, bool) override {}
    KRTSiteMetadataResponsePtr response;
    std::shared_ptr<const KRTPageContextRequest> asked;
};

TEST(FolderSuggestionEvaluatorPageContexts, ComeFromTheSiteMetadataManagerOrSayWhyNot) {
    outside::dispatch::TestScheduler scheduler;
    const auto url = *outside::URL::parse("https://ferries.example/times");
    auto page = KRTPageContext::make(1, url, "Ferry Timetable", "Departures", std::nullopt);
    struct Case {
        KRTSiteMetadataResponsePtr response;
        std::optional<std::string> error;
    };
    // No response and a response of the general type give the same error, since neither is a page
    // context response. One of the right type with neither page nor error becomes "Unknown error",
    // and a response that carries an error passes its description on.
    const Case cases[] = {
        {nullptr, "Could not get page context with reason: No valid response received"},
        {std::make_shared<KRTSiteMetadataResponse>(url), "Could not get page context with reason: No valid response received"},
        {std::make_shared<KRTPageContextResponse>(url, nullptr, std::nullopt), "Could not get page context with reason: Unknown error"},
        {KRTPageContextResponse::responseWithURL(url, outside::Error::withDescription("Fetch", 2, "The page did not load")),
         "Could not get page context with reason: The page did not load"},
        {KRTPageContextResponse::responseWithURL(url, page), std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case gets its own manager and provider, so neither an earlier registration nor an
        // earlier answer can affect the next.
        auto manager = KRTSiteMetadataManager::make();
        auto provider = std::make_shared<AnsweringProvider>();
        provider->response = c.response;
        manager->registerSiteMetadataProvider(provider);
        // Runs whatever work the registration has queued before the request is made. The scheduler
        // isn't run again before the result is checked, so the answer must arrive within the call.
        scheduler.runUntilIdle();
        std::optional<Eval::PageContextResult> result;
        Eval::createPageContext(url, "Ferry Timetable", *manager, [&](Eval::PageContextResult r) { result = std::move(r); });
        ASSERT_TRUE(result) << "answered during the call";
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<Error>(*result));
            EXPECT_EQ(std::get<Error>(*result).description(), *c.error);
        } else {
            // Compares pointers: the page in the response is handed on as the same object, not as
            // a copy.
            EXPECT_EQ(std::get<std::shared_ptr<KRTPageContext>>(*result), page);
        }
        ASSERT_TRUE(provider->asked);
        // The caller passes just the address, the title and the manager. The role, the profile
        // name and the zero window width are what createPageContext fills in by itself.
        EXPECT_EQ(provider->asked->role(), 1);
        EXPECT_EQ(provider->asked->title(), "Ferry Timetable");
        EXPECT_EQ(provider->asked->profileIdentifier(), "DefaultProfile");
        EXPECT_EQ(provider->asked->windowSize().width, 0);
    }
    // No provider for page contexts: the manager answers at once with nothing.
    auto bare = KRTSiteMetadataManager::make();
    std::optional<Eval::PageContextResult> result;
    // Also covers a missing title. The outcome matches that of a provider which returns no
    // response, so callers can't tell the two apart by the error.
    Eval::createPageContext(url, std::nullopt, *bare, [&](Eval::PageContextResult r) { result = std::move(r); });
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<Error>(*result).description(), "Could not get page context with reason: No valid response received");
    // Finishes any work still queued while the manager and the scheduler exist.
    scheduler.runUntilIdle();
}

}  // namespace folder_suggestion_evaluator_tests
