#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Imaging/Image.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/ProfilePictureStore.h"

namespace {

using namespace outside::vendoraccounts;

TEST(ProfilePictureStoreTest, KeepsThePrimaryAccountsPictureForThatAccountOnly) {
    outside::testing::TemporaryDirectory dir;
    auto accounts = std::make_shared<VendorAccountStore>(dir / "accounts");
    auto pictures = ProfilePictureStore::forPrimaryAccount(accounts);
    const auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(4, 2, 1, 2, 3));
    ASSERT_TRUE(png);
    // Nobody signed in: no picture, and none can be kept.
    EXPECT_FALSE(pictures->profilePicture());
    EXPECT_FALSE(pictures->setProfilePicture(*png));

    ASSERT_TRUE(accounts->setPrimaryAccount(VendorAccount{"alt-1", "Ann Lee", "ann@example.com"}));
    EXPECT_FALSE(pictures->profilePicture());
    ASSERT_TRUE(pictures->setProfilePicture(*png));
    auto picture = pictures->profilePicture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size().width, 4);
    // A file that holds no image gives none.
    std::ofstream(dir / "accounts" / "profile-picture") << "not an image";
    EXPECT_FALSE(pictures->profilePicture());
    ASSERT_TRUE(pictures->setProfilePicture(*png));

    // Another account has no picture of its own yet; empty data removes the picture.
    ASSERT_TRUE(accounts->setPrimaryAccount(VendorAccount{"alt-2", "Bo Ek", "bo@example.com"}));
    EXPECT_FALSE(pictures->profilePicture());
    ASSERT_TRUE(accounts->setPrimaryAccount(VendorAccount{"alt-1", "Ann Lee", "ann@example.com"}));
    EXPECT_TRUE(pictures->profilePicture());
    ASSERT_TRUE(pictures->setProfilePicture({}));
    EXPECT_FALSE(pictures->profilePicture());
}

}  // namespace
