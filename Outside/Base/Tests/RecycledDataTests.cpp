// Large buffers come back for reuse when their last holder lets go, within a bound; small
// ones are plain allocations.
#include <gtest/gtest.h>

#include <vector>

#include "Outside/Base/RecycledData.h"

using outside::Data;
using outside::kRecycledDataMaxKept;
using outside::kRecycledDataMinimum;
using outside::recycledData;
using outside::recycledDataKeptBytes;

TEST(RecycledData, LargeBuffersComeBackAndAreReusedAtTheAskedSize) {
    // What earlier tests of the process left for reuse is held aside meanwhile: each request
    // takes one kept buffer, so this buffer's way back and out is the only one seen.
    std::vector<std::shared_ptr<Data>> aside;
    while (recycledDataKeptBytes() > 0) aside.push_back(recycledData(kRecycledDataMinimum));
    const std::size_t before = recycledDataKeptBytes();
    const std::uint8_t* address = nullptr;
    {
        auto first = recycledData(kRecycledDataMinimum * 4);
        ASSERT_EQ(first->size(), kRecycledDataMinimum * 4);
        address = first->data();
    }
    EXPECT_EQ(recycledDataKeptBytes(), before + kRecycledDataMinimum * 4);
    // A smaller need takes the kept buffer, at exactly the size asked.
    auto again = recycledData(kRecycledDataMinimum * 2);
    EXPECT_EQ(again->data(), address);
    EXPECT_EQ(again->size(), kRecycledDataMinimum * 2);
    EXPECT_EQ(recycledDataKeptBytes(), before);

    // Below the minimum nothing is kept.
    { auto small = recycledData(kRecycledDataMinimum - 1); }
    EXPECT_EQ(recycledDataKeptBytes(), before);
}

TEST(RecycledData, NeverKeepsMoreThanItsBound) {
    std::vector<std::shared_ptr<Data>> held;
    for (std::size_t total = 0; total <= 2 * kRecycledDataMaxKept; total += 4u << 20) held.push_back(recycledData(4u << 20));
    held.clear();
    EXPECT_LE(recycledDataKeptBytes(), kRecycledDataMaxKept);
    EXPECT_GT(recycledDataKeptBytes(), kRecycledDataMaxKept - (4u << 20));
}
