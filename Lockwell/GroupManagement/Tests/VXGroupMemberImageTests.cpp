// Members' pictures: the cache (one fetch per handle and size), the image model (one request,
// published once) and the stack (who is shown, how they overlap and are cut back).
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/GroupManagement/VXGroupMemberImage.h"
#include "Lockwell/GroupManagement/VXGroupMemberImageCache.h"
#include "Lockwell/GroupManagement/VXGroupMemberImageStack.h"
#include "Lockwell/GroupManagement/Tests/VXGroupMemberPicturesFixture.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/InvertedMask.h"

using namespace outside::ui;

namespace {

// The handle is built from the name alone, so two calls with one name give members with equal
// handles even when isCurrentUser differs. The tests below lean on this to ask for the same
// picture twice.
VXGroupMember imagePerson(const std::string& name, bool isCurrentUser = false) {
    VXGroupMember m;
    m.displayName = name;
    m.handle = VXUserHandle{name + "@example.com"};
    m.isCurrentUser = isCurrentUser;
    return m;
}

using GroupMemberImageTest = VXGroupMemberPicturesFixture;

}  // namespace

TEST_F(GroupMemberImageTest, EachHandleAndSizeIsFetchedOnceAndKept) {
    const auto ann = imagePerson("ann");
    auto small = cache->image(ann, 32);
    // Stops the test here on null, because the equality checks that follow would also hold between
    // two nulls.
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(cache->image(ann, 32), small) << "the kept picture, not a new one";
    auto large = cache->image(ann, 40);
    EXPECT_NE(large, small) << "another size is another picture";
    EXPECT_EQ(cache->count(), 2u);

    // The current user's own avatar is kept under the handle the member has.
    auto me = imagePerson("ann", true);
    EXPECT_EQ(cache->image(me, 32), small) << "same handle and size: the kept entry answers";
    auto mine = cache->image(imagePerson("me", true), 32);
    ASSERT_NE(mine, nullptr);
    // The three entries are ann at 32, ann at 40 and me at 32.
    EXPECT_EQ(cache->count(), 3u);
}

TEST_F(GroupMemberImageTest, AModelPublishesItsPictureOnceAndTwoModelsShareOneFetch) {
    // Both models are made before the scheduler runs, so the second one asks while the first has
    // no picture yet.
    auto first = VXGroupMemberImageModel::make(cache, imagePerson("bo"), 32);
    auto second = VXGroupMemberImageModel::make(cache, imagePerson("bo"), 32);
    EXPECT_EQ(first->image.get(), nullptr) << "absent until the cache answered";
    int published = 0, publishedOnMain = 0;
    // The observer has to be attached before runUntilIdle, or the single publication would be
    // missed. Counting outside the queue check lets a publication from another thread show up as
    // published 1 against publishedOnMain 0.
    auto subscription = first->image.observe([&](const auto&, const auto&) {
        ++published;
        // Observers run on the setter's thread; views may only be told on the main queue.
        if (outside::dispatch::Queue::main()->isCurrent()) ++publishedOnMain;
    });
    scheduler.runUntilIdle();
    ASSERT_NE(first->image.get(), nullptr);
    // Equal pictures together with a cache count of 1 show that the second model got the first
    // one's entry.
    EXPECT_EQ(first->image.get(), second->image.get());
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(publishedOnMain, 1) << "published on the main queue, not on the worker that drew it";
    EXPECT_TRUE(first->bitmap().has_value()) << "drawn for the screen before it is published";

    // The view shows the placeholder symbol first, then the picture.
    auto third = VXGroupMemberImageModel::make(cache, imagePerson("cy"), 32);
    // The tree is built before the scheduler has run the request for cy, which is what makes the
    // placeholder observable.
    Inspector ui(Element(VXGroupMemberImage{third, 32, false}));
    EXPECT_EQ(ui.byId("GroupMemberImage").symbol(), "person.crop.circle.fill");
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_NE(ui.byId("GroupMemberImage").symbol(), "person.crop.circle.fill") << "the drawn avatar";

    // Either picture fills its square in a circle; high interpolation only when asked.
    for (const bool high : {false, true}) {
        // The two passes cover both kinds of picture: without high interpolation the model is null
        // and the placeholder is styled, with it the already loaded picture of cy is.
        Inspector shown(Element(VXGroupMemberImage{high ? third : nullptr, 40, high}));
        NodeRef picture = shown.byId("GroupMemberImage");
        EXPECT_EQ(picture.style("resizable"), AnyTag(true));
        EXPECT_EQ(picture.style("aspectRatio"), AnyTag(std::string("fill")));
        EXPECT_EQ(picture.style("clipShape"), AnyTag(std::string("circle")));
        // An empty tag means that no interpolation style was set at all.
        EXPECT_EQ(picture.style("interpolation"), high ? AnyTag(std::string("high")) : AnyTag()) << high;
    }
}

TEST_F(GroupMemberImageTest, TheStackShowsTheRightMembers) {
    const auto me = imagePerson("me", true), a = imagePerson("a"), b = imagePerson("b"), c = imagePerson("c"), d = imagePerson("d");
    // Each name is followed by a space, so the expected strings end in one, and an empty stack
    // gives an empty string.
    auto names = [](const std::vector<VXGroupMember>& members) {
        std::string out;
        for (const auto& m : members) out += m.displayName + " ";
        return out;
    };
    std::vector<VXGroupMember> seven;
    for (const char* n : {"1", "2", "3", "4", "5", "6", "7"}) seven.push_back(imagePerson(n));
    struct Case {
        std::vector<VXGroupMember> members;
        int maxCount;
        bool showsCurrentUser;
        std::string shown;
    };
    // The current user moves to the front only when showsCurrentUser is set and there are fewer
    // members than maxCount: three against 5 gives "me a b ". Otherwise current users are left out
    // and the rest keep their order, cut to maxCount, as with seven members and 5.
    const Case cases[] = {
        {{me, a, b}, 5, true, "me a b "},
        {{a, b, me, c, d}, 5, true, "a b c d "},  // five members are not fewer than five
        {{me, a, b}, 5, false, "a b "},
        {seven, 5, true, "1 2 3 4 5 "},
        {{a, me, imagePerson("again", true)}, 5, true, "me a "},  // only the first current user
        {{a, b}, 0, true, ""},
        {{}, 3, true, ""},
    };
    for (const auto& c : cases) {
        VXGroupMemberImageStack stack(c.members, 20, 0.5, c.maxCount, 1.2, c.showsCurrentUser, cache);
        EXPECT_EQ(names(stack.displayedMembers()), c.shown);
    }

    // Models are held per member, so the three entries a, a, b leave two holders.
    VXGroupMemberImageStack duplicates({a, a, b}, 20, 0.5, 5, 1.2, false, cache);
    EXPECT_EQ(duplicates.imageHolders.size(), 2u) << "an equal member replaces the earlier model";
}

TEST_F(GroupMemberImageTest, EveryPictureButTheLastIsCutWhereTheNextLies) {
    // A single picture is also the last and must have no mask; with three, the first two are cut
    // and the third stays whole.
    for (std::size_t count : {1u, 3u}) {
        std::vector<VXGroupMember> members;
        for (std::size_t i = 0; i < count; ++i) members.push_back(imagePerson("m" + std::to_string(i)));
        // The numbers fix the geometry checked below: pictures of 20 overlapping by a quarter have
        // centres 20 × (1 − 0.25) = 15 apart, and the cut-out is 20 × 1.5 = 30 wide.
        Inspector ui(Element(VXGroupMemberImageStack(members, 20, 0.25, 5, 1.5, false, cache)));
        auto stack = ui.byId("GroupMemberImageStack");
        ASSERT_EQ(stack.children().size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto mask = stack.children()[i].style("invertedMask");
            const bool last = i + 1 == count;
            // A mask must be present exactly when the picture is not the last. This has to be an
            // ASSERT, since the mask is dereferenced below.
            ASSERT_EQ(!mask.empty(), !last) << i;
            if (last) continue;
            // The shape is asked for in the picture's own 20 by 20 square, whose centre is at 10,
            // 10.
            const auto shape = mask.get<InvertedMask>()->shape(20, 20);
            // A circle of 30 points centred 15 points after this picture's centre.
            EXPECT_DOUBLE_EQ(shape.width, 30);
            // The centre at 25 puts the left edge of the cut at x = 10, so the cut starts at the
            // middle of this picture.
            EXPECT_DOUBLE_EQ(shape.x + shape.width / 2, 10 + 15);
            EXPECT_DOUBLE_EQ(shape.y + shape.height / 2, 10);
        }
    }
}
