#include <gtest/gtest.h>

#include "Outside/UI/Transaction.h"

using namespace outside::ui;

TEST(TransactionTest, ChangesInsideWithAnimationAreAnimatedAndOnlyThose) {
    EXPECT_EQ(Transaction::animation(), Animation::none);
    std::vector<Animation> seen;
    withAnimation([&] {
        seen.push_back(Transaction::animation());
        withAnimation([&] { seen.push_back(Transaction::animation()); });
        // The inner call ending leaves the outer one animated.
        seen.push_back(Transaction::animation());
    });
    EXPECT_EQ(seen, (std::vector<Animation>{Animation::standard, Animation::standard, Animation::standard}));
    EXPECT_EQ(Transaction::animation(), Animation::none);

    // A body that throws ends the animation as well.
    EXPECT_THROW(withAnimation([] { throw 1; }), int);
    EXPECT_EQ(Transaction::animation(), Animation::none);
}
