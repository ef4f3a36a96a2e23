#include <gtest/gtest.h>

#include <cmath>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingCluster.h"
#include "Panemoor/ResumeBrowsing/KRTResumeBrowsingClusteringSteps.h"
#include "Panemoor/ResumeBrowsing/Tests/ResumeBrowsingFixtures.h"

namespace {

using namespace resume_browsing_test;
namespace steps = panemoor::resume_browsing;
using Kind = KRTAnyResumeBrowsingClusterItemKind;

KRTAnyResumeBrowsingClusterItemPtr closedItem(const std::shared_ptr<ClosedTab>& tab, const std::string& profile = "p") {
    return makeClusterItem(std::make_shared<KRTAnyRecentlyClosedTabItem>(tab), Kind::recentlyClosed, profile);
}

KRTAnyResumeBrowsingClusterItemPtr remoteItem(const KRTRecentItemPtr& recent, const std::string& profile = "p") {
    return makeClusterItem(recent, Kind::remote, profile);
}

KRTResumeBrowsingCluster clusterOf(const std::string& profile, const std::string& title, KRTResumeBrowsingClusterKind kind,
                                   std::vector<KRTAnyResumeBrowsingClusterItemPtr> items) {
    KRTResumeBrowsingCluster cluster;
    cluster.setProfileIdentifier(profile);
    cluster.setTitle(title);
    cluster.setKind(kind);
    cluster.setItems(std::move(items));
    return cluster;
}

std::string hexSha256(const std::string& bytes) { return outside::hexEncode(outside::crypto::Sha256::hash(outside::crypto::asBytes(bytes))); }

TEST(ResumeBrowsingModel, TheIdentifierOfARecentlyClosedClusterIsTheDigestOfItsJoinedParts) {
    const std::string joined("p\0t\0recentlyClosedCluster", 25);
    const auto a = clusterOf("p", "t", KRTResumeBrowsingClusterKind::recentlyClosed, {closedItem(closedTab("t", "a", 10))});
    const auto b = clusterOf("p", "t", KRTResumeBrowsingClusterKind::recentlyClosed, {closedItem(closedTab("t", "zz", 99))});
    EXPECT_EQ(makeClusterIdentifier(a), hexSha256(joined));
    EXPECT_EQ(makeClusterIdentifier(a), makeClusterIdentifier(b));
    EXPECT_EQ(makeClusterIdentifier(a).size(), 64u);
}

TEST(ResumeBrowsingModel, ARemoteIdentifierCarriesTheFirstItemsDeviceWhenItHasOne) {
    const auto one = clusterOf("p", "t", KRTResumeBrowsingClusterKind::remote, {remoteItem(remoteTab("t", "a", 1, "D1"))});
    const auto two = clusterOf("p", "t", KRTResumeBrowsingClusterKind::remote, {remoteItem(remoteTab("t", "a", 1, "D2"))});
    const auto none = clusterOf("p", "t", KRTResumeBrowsingClusterKind::remote, {remoteItem(remoteTab("t", "a", 1, std::nullopt))});
    EXPECT_NE(makeClusterIdentifier(one), makeClusterIdentifier(two));
    EXPECT_EQ(makeClusterIdentifier(one), hexSha256(std::string("p\0t\0remoteCluster\0D1", 20)));
    EXPECT_EQ(makeClusterIdentifier(none), hexSha256(std::string("p\0t\0remoteCluster", 17)));
}

TEST(ResumeBrowsingModel, OnlyARemoteClusterWhoseFirstItemHasARecentItemGetsAConfiguration) {
    auto recent = remoteTab("t", "a", 1, "D1");
    const auto remote = clusterOf("p", "t", KRTResumeBrowsingClusterKind::remote, {remoteItem(recent)});
    auto configuration = makeRemoteClusterConfiguration(remote);
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->uuidString(), "cloud-a");
    EXPECT_EQ(makeRemoteClusterConfiguration(clusterOf("p", "t", KRTResumeBrowsingClusterKind::remote, {})), nullptr);
    EXPECT_EQ(makeRemoteClusterConfiguration(clusterOf("p", "t", KRTResumeBrowsingClusterKind::recentlyClosed, {remoteItem(recent)})), nullptr);
    EXPECT_EQ(makeRemoteClusterConfiguration(clusterOf("p", "t", KRTResumeBrowsingClusterKind::remote, {closedItem(closedTab("t", "a", 1))})), nullptr);
}

TEST(ResumeBrowsingModel, ItemsThatDifferOnlyInIdentifierOrTopicIDAreEqual) {
    auto tab = closedTab("t", "a", 10);
    auto first = closedItem(tab);
    auto second = closedItem(tab);
    second->setUuidString("other");
    steps::assignTopicID({second});
    EXPECT_TRUE(first->isEqual(second.get()));
    EXPECT_EQ(first->hash(), second->hash());
    second->setTitle("Another title");
    EXPECT_FALSE(first->isEqual(second.get()));
    EXPECT_FALSE(first->isEqual(nullptr));
}

TEST(ResumeBrowsingModel, ClustersThatDifferOnlyInIdentifierOrProfileAreEqual) {
    auto tab = closedTab("t", "a", 10);
    auto a = clusterOf("p", "t", KRTResumeBrowsingClusterKind::recentlyClosed, {closedItem(tab)});
    auto b = clusterOf("q", "t", KRTResumeBrowsingClusterKind::recentlyClosed, {closedItem(tab)});
    b.setIdentifier("x");
    EXPECT_TRUE(a.isEqual(&b));
    EXPECT_EQ(a.hash(), b.hash());
    b.setKind(KRTResumeBrowsingClusterKind::remote);
    EXPECT_FALSE(a.isEqual(&b));
    EXPECT_TRUE(a.description().starts_with("KRTAnyResumeBrowsingCluster.title = t, items = [title = Page a, topic = t, lastViewedDate = "));
    EXPECT_TRUE(a.items()[0]->description().starts_with("KRTAnyResumeBrowsingClusterItem.title = Page a, topic = t, lastViewedDate = "));
}

TEST(ResumeBrowsingModel, TopicsShareTheirItemsIdentifier) {
    auto item = closedItem(closedTab("t", "a", 10));
    auto first = item->tabClusteringTopic();
    auto second = item->tabClusteringTopic();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->topicID(), second->topicID());
    auto copy = first->copy();
    EXPECT_NE(copy, first);
    EXPECT_EQ(copy->topicID(), first->topicID());
    EXPECT_EQ(copy->topicTitle(), "t");
}

TEST(ResumeBrowsingModel, WhatAnItemKnowsDependsOnItsKind) {
    auto tab = closedTab("t", "a", 10);
    tab->summary = "What the page said";
    auto closed = closedItem(tab);
    auto remote = remoteItem(remoteTab("t", "b", 1, "D1"));
    EXPECT_EQ(closed->recentItem(), nullptr);
    EXPECT_EQ(closed->deviceUUID(), "");
    EXPECT_EQ(closed->dateClosed(), tab->closed);
    EXPECT_EQ(remote->dateClosed(), std::nullopt);
    EXPECT_EQ(remote->deviceUUID(), "D1");
    EXPECT_EQ(remoteItem(remoteTab("t", "b", 1, std::nullopt))->deviceUUID(), "");
    auto closedContext = closed->pageContext();
    EXPECT_EQ(closedContext->role(), 2);
    EXPECT_EQ(closedContext->summary(), "What the page said");
    EXPECT_EQ(closedContext->topicTitle(), "t");
    EXPECT_EQ(remote->pageContext()->summary(), std::nullopt);
}

TEST(ResumeBrowsingModel, SourcesWithoutTitleURLOrTopicGiveNoItem) {
    auto noTitle = closedTab("t", "a", 1);
    noTitle->titleValue = "";
    auto noURL = closedTab("t", "b", 1);
    noURL->url.reset();
    auto noTopic = closedTab("t", "c", 1);
    noTopic->topic.reset();
    auto spaces = closedTab("t", "d", 1);
    spaces->titleValue = "  ";
    EXPECT_EQ(closedItem(noTitle), nullptr);
    EXPECT_EQ(closedItem(noURL), nullptr);
    EXPECT_EQ(closedItem(noTopic), nullptr);
    EXPECT_NE(closedItem(spaces), nullptr);
    EXPECT_EQ(remoteItem(remoteTab("", "e", 1, "D1")), nullptr);
}

TEST(ResumeBrowsingModel, ClosedTabsAreEqualByTheirTabsIdentifierAlone) {
    auto a = closedTab("t", "a", 1);
    auto b = closedTab("u", "b", 50);
    b->identifierValue = a->identifierValue;
    KRTAnyRecentlyClosedTabItem first(a), second(b);
    EXPECT_TRUE(first.isEqual(second));
    EXPECT_EQ(first.hash(), second.hash());
    auto zero = closedTab("t", "z", 1);
    zero->lastSelected = 0;
    EXPECT_EQ(KRTAnyRecentlyClosedTabItem(zero).lastViewedDate(), outside::Date{0});
    EXPECT_TRUE(first == second);
    EXPECT_EQ(std::hash<KRTAnyRecentlyClosedTabItem>{}(first), std::hash<KRTAnyRecentlyClosedTabItem>{}(second));
    second.setTab(closedTab("t", "c", 1));
    EXPECT_FALSE(first.isEqual(second));
    EXPECT_FALSE(first == second);
}

TEST(ResumeBrowsingModel, ARecentItemIsItselfTheSourceOfItsItem) {
    auto recent = remoteTab("t", "b", 60, "D1");
    const KRTResumeBrowsingClusterItem& source = *recent;
    EXPECT_EQ(source.uuidString(), "cloud-b");
    EXPECT_EQ(source.lastViewedDate(), recent->date());
    EXPECT_EQ(source.url(), recent->URL());
    auto item = remoteItem(recent);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->tab(), recent) << "the item holds the recent item itself";
    EXPECT_EQ(item->recentItem(), recent);
    EXPECT_EQ(item->uuidString(), "cloud-b");
    auto withoutCloudTab = remoteTab("t", "c", 60, "D1");
    withoutCloudTab->setCloudTab(nullptr);
    EXPECT_EQ(withoutCloudTab->uuidString(), "");
    EXPECT_TRUE(source.isEqual(*recent));
    EXPECT_FALSE(source.isEqual(*withoutCloudTab));
}

TEST(ResumeBrowsingSteps, OnlyTheFirstRunOfThreeTabsClosedTogetherIsKept) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        std::vector<double> secondsAgo;
        std::vector<double> expected;
    };
    const std::vector<Case> cases{
        {{0, 100, 200, 1000}, {0, 100, 200}},
        {{0, 100, 1000, 1100}, {0, 100, 1000, 1100}},
        {{0, 479.9, 959.8}, {0, 479.9, 959.8}},
        {{0, 480, 960}, {}},
        {{0, 100}, {}},
        {{0, 100, 200, 5000, 9000, 9100, 9200, 9300, 9400}, {0, 100, 200}},
        {{200, 0, 100}, {0, 100, 200}},
    };
    for (const auto& c : cases) {
        steps::Items items;
        for (std::size_t i = 0; i < c.secondsAgo.size(); ++i) items.push_back(closedItem(closedTab("t", std::to_string(i), c.secondsAgo[i])));
        const auto now = outside::dispatch::wallNow();
        std::vector<double> kept;
        for (const auto& item : steps::filterForTimeThreshold(items)) kept.push_back(std::round(now.secondsSince(*item->dateClosed()) * 10) / 10);
        EXPECT_EQ(kept, c.expected) << c.secondsAgo.size() << " tabs, first " << c.secondsAgo[0];
    }
}

TEST(ResumeBrowsingSteps, RepeatedURLsKeepTheirFirstItemInOrder) {
    auto a1 = closedItem(closedTab("t", "a", 1));
    auto b = closedItem(closedTab("t", "b", 2));
    auto a2 = closedItem(closedTab("t", "a", 3));
    auto c = closedItem(closedTab("t", "c", 4));
    auto a3 = closedItem(closedTab("t", "a", 5));
    EXPECT_EQ(steps::dedupeItemsByURL({a1, b, a2, c, a3}), (steps::Items{a1, b, c}));
}

TEST(ResumeBrowsingSteps, RemoteItemsGroupByTopicAndDevice) {
    const auto groups = steps::groupRemoteItems({remoteItem(remoteTab("t", "a", 1, "D1")), remoteItem(remoteTab("t", "b", 1, "D2")),
                                                remoteItem(remoteTab("t", "c", 1, "D1"))});
    EXPECT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.at(RemoteTabSortConfiguration{"t", "D1"}).size(), 2u);
}

TEST(ResumeBrowsingSteps, ClustersWithTheSameDateKeepTheirOrder) {
    auto make = [](const std::string& title, double date) {
        auto cluster = std::make_shared<KRTResumeBrowsingCluster>();
        cluster->setTitle(title);
        cluster->setDateBox(std::make_shared<const steps::DateBox>(steps::DateBox{outside::Date{date}}));
        return cluster;
    };
    std::vector<KRTResumeBrowsingClusterPtr> clusters{make("a", 1), make("b", 5), make("c", 1), make("d", 5)};
    steps::sortClustersByLastViewedDate(clusters);
    std::string order;
    for (const auto& cluster : clusters) order += cluster->title();
    EXPECT_EQ(order, "bdac");
}

}  // namespace
