/*
 * Checks how clusters are turned into the data of a feedback report. One entry point takes tab
 * clusters or mixed arrays that may also hold resume-browsing clusters, the other takes bookmark
 * groups. In the cases here a group is reported even when none of its items can be, while items
 * without a page are left out. Each reported item carries its URL, a prominent text and the
 * dragged flag, which is worked out from the page context.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/ResumeBrowsing/Tests/ResumeBrowsingFixtures.h"
#include "Panemoor/TabClustering/KRTClusteringReportConcern.h"

namespace {

using Report = KRTClusterReportData;
using Info = Report::KRTClusterReportItemInfo;
using ReportItem = Report::KRTClusterReportItem;

// Builds a page context whose feature text has not been computed yet, which is why reports show
// the placeholder text unless a test computes it first. The safety information is set only for
// flagged pages.
std::shared_ptr<KRTPageContext> page(const std::string& url, std::int64_t attachMode = 0, bool flagged = false) {
    auto context = KRTPageContext::make(0, *outside::URL::parse(url), "Title", std::nullopt, std::nullopt);
    context->setAttachMode(attachMode);
    if (flagged) context->setSafetyViolationInformation("flagged");
    return context;
}

TEST(ClusteringReportConcern, TheDraggedFlagFollowsAttachModeAndSafetyInformation) {
    struct Case {
        std::int64_t attachMode;
        bool flagged;
        bool dragged;
    };
    // Modes 0 and 1 never count as dragged and mode 2 does even when flagged. Only in mode 3 does
    // the safety information matter: it turns the flag off.
    const std::vector<Case> cases{{0, false, false}, {1, false, false}, {2, false, true}, {2, true, true}, {3, false, true}, {3, true, false}};
    for (const auto& c : cases) {
        KRTClusterManager::Cluster cluster;
        cluster.title = "T";
        cluster.items = {std::make_shared<KRTClusterManager::Item>("a", "A", page("https://a.example/", c.attachMode, c.flagged))};
        const auto report = KRTClusteringReportConcern::sharedClusterForFeedback(std::vector<KRTClusterManager::Cluster>{cluster});
        ASSERT_EQ(report.clusters.size(), 1u);
        EXPECT_EQ(report.clusters[0].reportItems[0].itemInfo, Info("No feature text provided", c.dragged)) << c.attachMode << " " << c.flagged;
    }
}

TEST(ClusteringReportConcern, MixedArraysKeepTheGroupsThatQualifyInOrder) {
    outside::dispatch::TestScheduler scheduler;
    KRTClusterManager::Cluster tabs;
    tabs.title = "Tabs";
    auto withText = page("https://b.example/x");
    // The report reads a feature text that is already there, so it is computed beforehand and the
    // scheduler is run until it is done. For this page the text comes out as its title, "Title".
    withText->computeFeatureTextWithCompletionHandler([](std::string) {});
    scheduler.runUntilIdle();
    // The second item has no page context, so only the first reaches the report.
    tabs.items = {std::make_shared<KRTClusterManager::Item>("b", "B", withText), std::make_shared<KRTClusterManager::Item>("c", "C", nullptr)};
    KRTClusterManager::Cluster empty;
    empty.title = "Nothing";
    // The only item can't be reported, yet the cluster must appear, with its title and an empty
    // item list.
    empty.items = {std::make_shared<KRTClusterManager::Item>("d", "D", nullptr)};

    auto resume = std::make_shared<KRTResumeBrowsingCluster>();
    resume->setTitle("Remote");
    auto remote = makeClusterItem(resume_browsing_test::remoteTab("Remote", "r", 1, "D1"),
                                  KRTAnyResumeBrowsingClusterItemKind::remote, "p");
    // A closed tab that did not come from another device's tab list: it is still reported, but
    // with the placeholder in place of a device text.
    auto remoteWithoutRecent = makeClusterItem(std::make_shared<KRTAnyRecentlyClosedTabItem>(resume_browsing_test::closedTab("Remote", "s", 1)),
                                               KRTAnyResumeBrowsingClusterItemKind::recentlyClosed, "p");
    resume->setItems({remote, remoteWithoutRecent});

    // The string and the number are skipped without disturbing the order of the rest, so five
    // elements give three clusters.
    const auto report = KRTClusteringReportConcern::sharedClusterForFeedback(std::vector<std::any>{std::string("ignored"), tabs, empty, resume, 42});
    ASSERT_EQ(report.clusters.size(), 3u);
    EXPECT_EQ(report.clusters[0].topicTitle, "Tabs");
    EXPECT_EQ(report.clusters[0].reportItems, (std::vector<ReportItem>{ReportItem("https://b.example/x", Info("Title", false))}));
    EXPECT_EQ(report.clusters[1].topicTitle, "Nothing");
    EXPECT_TRUE(report.clusters[1].reportItems.empty());
    ASSERT_EQ(report.clusters[2].reportItems.size(), 2u);
    EXPECT_EQ(report.clusters[2].reportItems[0].url, "https://remote.example/r");
    EXPECT_EQ(report.clusters[2].reportItems[0].itemInfo, Info("Remote Tab from " + remote->recentItem()->deviceLocationDescription().value_or(""), false));
    // The comparison above would also hold if both sides lacked a device name, because of
    // `value_or("")`. This makes sure that the name is really there.
    EXPECT_NE(report.clusters[2].reportItems[0].itemInfo.prominentText.find("Laptop"), std::string::npos);
    EXPECT_EQ(report.clusters[2].reportItems[1].itemInfo.prominentText, "No feature text provided");
    EXPECT_TRUE(KRTClusteringReportConcern::sharedClusterForFeedback(std::vector<std::any>{}).clusters.empty());
    // An array whose elements are no clusters gives an empty report, not an error.
    EXPECT_TRUE(KRTClusteringReportConcern::sharedClusterForFeedback(std::vector<int>{1, 2}).clusters.empty());

    // A cluster holding an empty item reports the others.
    auto holey = std::make_shared<KRTResumeBrowsingCluster>();
    holey->setTitle("Holey");
    // The null item comes first, so stopping at it would lose the remote tab behind it.
    holey->setItems({nullptr, remote});
    const auto partial = KRTClusteringReportConcern::sharedClusterForFeedback(std::vector<std::any>{holey});
    ASSERT_EQ(partial.clusters.size(), 1u);
    ASSERT_EQ(partial.clusters[0].reportItems.size(), 1u);
    EXPECT_EQ(partial.clusters[0].reportItems[0].url, "https://remote.example/r");
}

// The least a bookmark needs to be reported: a page context, which may be null, and an identifier.
class Bookmark : public KRTBookmarksClusterItem {
public:
    explicit Bookmark(std::shared_ptr<KRTPageContext> context) : context_(std::move(context)) {}
    std::shared_ptr<KRTPageContext> pageContext() const override { return context_; }
    std::string uuidString() const override { return "bookmark"; }

private:
    std::shared_ptr<KRTPageContext> context_;
};

TEST(ClusteringReportConcern, BookmarkGroupsAreReportedAsLocalPages) {
    // Attach mode 2 shows that bookmarks follow the same dragged rule as tabs. The second bookmark
    // has no page and is left out.
    std::vector<KRTBookmarksCluster<std::shared_ptr<Bookmark>>> groups{
        {"Reading", {std::make_shared<Bookmark>(page("https://r.example/", 2)), std::make_shared<Bookmark>(nullptr)}}};
    const auto report = KRTClusteringReportConcern::bookmarkClustersForFeedback(groups);
    ASSERT_EQ(report.clusters.size(), 1u);
    EXPECT_EQ(report.clusters[0].topicTitle, "Reading");
    EXPECT_EQ(report.clusters[0].reportItems, (std::vector<ReportItem>{ReportItem("https://r.example/", Info("No feature text provided", true))}));
}

}  // namespace
