#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Outside/Velloway/SyncSupport/KRTCRDTPositionGenerator.h"

namespace {

// One folder: names in order and the positions stored for them.
struct Folder : KRTCRDTPositionGeneratorDelegate {
    std::vector<std::string> order;
    std::map<std::string, KRTCRDTPosition> stored;
    std::map<std::string, std::string> brokenNext;  // overrides of the "after" link
    int calls = 0;

    std::optional<KRTCRDTPosition> positionGenerator(KRTCRDTPositionGenerator&, const std::string& name) override {
        ++calls;
        auto it = stored.find(name);
        return it == stored.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<std::string> recordNameOfBookmarksBeforeRecordWithName(KRTCRDTPositionGenerator&, const std::string& name) override {
        ++calls;
        auto it = std::find(order.begin(), order.end(), name);
        if (it == order.end() || it == order.begin()) return std::nullopt;
        return *(it - 1);
    }
    std::optional<std::string> recordNameOfBookmarksAfterRecordWithName(KRTCRDTPositionGenerator&, const std::string& name) override {
        ++calls;
        if (auto b = brokenNext.find(name); b != brokenNext.end()) return b->second;
        auto it = std::find(order.begin(), order.end(), name);
        if (it == order.end() || it + 1 == order.end()) return std::nullopt;
        return *(it + 1);
    }
};

// A folder of n items with increasing stored positions.
std::shared_ptr<Folder> makeFolder(int n, const std::string& prefix = "r") {
    auto folder = std::make_shared<Folder>();
    std::optional<KRTCRDTPosition> last;
    for (int i = 0; i < n; ++i) {
        auto name = prefix + std::to_string(i);
        folder->order.push_back(name);
        last = KRTCRDTPosition::positionBetweenPosition(last, std::nullopt, "seed");
        folder->stored.emplace(name, *last);
    }
    return folder;
}

std::vector<KRTCRDTPosition> positionsInOrder(KRTCRDTPositionGenerator& generator, const Folder& folder) {
    std::vector<KRTCRDTPosition> out;
    for (const auto& name : folder.order) {
        auto p = generator.positionForBookmarkWithRecordName(name);
        EXPECT_TRUE(p) << name;
        if (p) out.push_back(*p);
    }
    return out;
}

bool strictlyIncreasing(const std::vector<KRTCRDTPosition>& v) {
    return std::adjacent_find(v.begin(), v.end(), [](const auto& a, const auto& b) { return !(a < b); }) == v.end();
}

TEST(KRTCRDTPositionGeneratorTest, RandomMovesKeepFolderOrder) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        auto folder = makeFolder(1 + static_cast<int>(random() % 30));
        // Move a random subset to random places; moved items keep their old (now wrong) positions.
        std::set<std::string> moved;
        const int moves = 1 + static_cast<int>(random() % folder->order.size());
        for (int m = 0; m < moves; ++m) {
            auto from = random() % folder->order.size();
            auto name = folder->order[from];
            folder->order.erase(folder->order.begin() + static_cast<std::ptrdiff_t>(from));
            folder->order.insert(folder->order.begin() + static_cast<std::ptrdiff_t>(random() % (folder->order.size() + 1)), name);
            moved.insert(name);
        }
        // Everything that is now out of order must be among the moved ones: mark as moved every
        // item whose stored position no longer fits, as the change processor would.
        for (std::size_t i = 0; i < folder->order.size(); ++i) {
            const auto& p = folder->stored.at(folder->order[i]);
            bool fits = (i == 0 || folder->stored.at(folder->order[i - 1]) < p) &&
                        (i + 1 == folder->order.size() || p < folder->stored.at(folder->order[i + 1]));
            if (!fits) moved.insert(folder->order[i]);
        }
        KRTCRDTPositionGenerator generator("device", folder);
        generator.generatePositionsForChildRecordNamesGroupedByParentFolders({{"parent", moved}});
        EXPECT_TRUE(strictlyIncreasing(positionsInOrder(generator, *folder)));
        // Unmoved items keep their stored position.
        for (const auto& name : folder->order) {
            if (!moved.contains(name)) {
                EXPECT_EQ(*generator.positionForBookmarkWithRecordName(name), folder->stored.at(name));
            }
        }
    }
}

TEST(KRTCRDTPositionGeneratorTest, ManyInsertsStayShort) {
    // 2,000 new items between two existing ones: ordered, and positions only a few digits long.
    auto folder = makeFolder(2);
    std::set<std::string> moved;
    for (int i = 0; i < 2000; ++i) {
        auto name = "new" + std::to_string(i);
        folder->order.insert(folder->order.end() - 1, name);
        moved.insert(name);
    }
    KRTCRDTPositionGenerator generator("device", folder);
    generator.generatePositionsForChildRecordNamesGroupedByParentFolders({{"parent", moved}});
    auto positions = positionsInOrder(generator, *folder);
    ASSERT_EQ(positions.size(), folder->order.size());
    EXPECT_TRUE(strictlyIncreasing(positions));
    std::size_t longest = 0;
    for (const auto& p : positions) longest = std::max(longest, p.digits().size());
    EXPECT_LE(longest, 3u);
}

TEST(KRTCRDTPositionGeneratorTest, ConcurrentDevicesInTheSameGap) {
    // Two devices each insert items between the same two neighbours without seeing each
    // other's; once merged, every item has its own place, each device's items keep their order,
    // and all stay between the neighbours.
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::vector<KRTCRDTPosition> merged;
        auto base = makeFolder(2);
        const auto low = base->stored.at("r0"), high = base->stored.at("r1");
        for (std::string device : {"A", "B"}) {
            auto folder = makeFolder(2);
            std::set<std::string> moved;
            const int n = 1 + static_cast<int>(random() % 20);
            for (int i = 0; i < n; ++i) {
                auto name = device + std::to_string(i);
                folder->order.insert(folder->order.end() - 1, name);
                moved.insert(name);
            }
            KRTCRDTPositionGenerator generator(device, folder);
            generator.generatePositionsForChildRecordNamesGroupedByParentFolders({{"parent", moved}});
            auto mine = positionsInOrder(generator, *folder);
            EXPECT_TRUE(strictlyIncreasing(mine));
            merged.insert(merged.end(), mine.begin() + 1, mine.end() - 1);
        }
        std::sort(merged.begin(), merged.end());
        EXPECT_TRUE(strictlyIncreasing(merged));  // no two items share a place
        EXPECT_LT(low, merged.front());
        EXPECT_LT(merged.back(), high);
    }
}

TEST(KRTCRDTPositionGeneratorTest, NeighboursWithoutPositionsOrOutOfOrderOrInACycle) {
    {
        // The neighbour before has no position: the next one back bounds the run.
        auto folder = makeFolder(4);
        folder->stored.erase("r1");
        std::swap(folder->order[2], folder->order[3]);  // r0 r1 r3 r2
        KRTCRDTPositionGenerator generator("d", folder);
        generator.generatePositionsForChildRecordNamesGroupedByParentFolders({{"p", {"r3"}}});
        auto p = *generator.positionForBookmarkWithRecordName("r3");
        EXPECT_LT(folder->stored.at("r0"), p);
        EXPECT_LT(p, folder->stored.at("r2"));
        EXPECT_FALSE(generator.positionForBookmarkWithRecordName("r1"));
    }
    {
        // Unmoved neighbours out of order leave no gap: the moved item follows the one before it.
        auto folder = makeFolder(3);
        std::swap(folder->order[0], folder->order[2]);  // r2 r1 r0, only r1 reported moved
        KRTCRDTPositionGenerator generator("d", folder);
        generator.generatePositionsForChildRecordNamesGroupedByParentFolders({{"p", {"r1"}}});
        EXPECT_LT(folder->stored.at("r2"), *generator.positionForBookmarkWithRecordName("r1"));
    }
    {
        // A damaged "after" link loops back: the walk ends instead of running forever.
        auto folder = makeFolder(3);
        folder->brokenNext["r1"] = "r0";
        folder->brokenNext["r0"] = "r1";
        KRTCRDTPositionGenerator generator("d", folder);
        generator.generatePositionsForChildRecordNamesGroupedByParentFolders({{"p", {"r1"}}});
        EXPECT_GT(*generator.positionForBookmarkWithRecordName("r1"), folder->stored.at("r0"));
        EXPECT_LT(folder->calls, 20);
    }
    {
        // A generator whose delegate has gone answers nothing and makes nothing.
        KRTCRDTPositionGenerator generator("d", std::weak_ptr<KRTCRDTPositionGeneratorDelegate>());
        generator.generatePositionsForChildRecordNamesGroupedByParentFolders({{"p", {"x"}}});
        EXPECT_FALSE(generator.positionForBookmarkWithRecordName("x"));
    }
}

TEST(KRTCRDTPositionTest, BetweenAnyTwoPositions) {
    // Random pairs, including prefixes of each other and shared leading digits: the new position
    // lies strictly between whenever the digits differ, and follows both when they are equal.
    std::mt19937 random(3);
    auto randomPosition = [&] {
        std::vector<std::uint16_t> digits(1 + random() % 4);
        for (auto& d : digits) d = static_cast<std::uint16_t>(random() % 4 == 0 ? (random() % 2 ? 0 : 65535) : random() % 65536);
        if (digits.back() == 0) digits.back() = 1;
        return KRTCRDTPosition(std::move(digits), random() % 2 ? "A" : "B");
    };
    for (int i = 0; i < 5000; ++i) {
        auto a = randomPosition();
        auto b = random() % 3 == 0 ? KRTCRDTPosition(a.digits(), "C") : randomPosition();
        if (random() % 5 == 0) {  // b extends a
            auto digits = a.digits();
            digits.push_back(static_cast<std::uint16_t>(1 + random() % 65535));
            b = KRTCRDTPosition(digits, "A");
        }
        auto p = KRTCRDTPosition::positionBetweenPosition(a, b, "Z");
        const auto& lo = std::min(a, b);
        const auto& hi = std::max(a, b);
        ASSERT_GT(p, lo);
        if (a.digits() != b.digits()) {
            ASSERT_LT(p, hi);
        } else {
            ASSERT_GT(p, hi);
        }
    }
}

}  // namespace
