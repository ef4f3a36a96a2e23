// The vendor account service's profile picture of an account: the picture the person chose for
// their vendor account, kept beside the account store's files ("profile-picture" in its
// directory, an encoded image: PNG, JPEG and whatever else the image codecs read) for the
// primary account, and gone when another account signs in.
//
// Thread-safe: reads and writes go to the file (written atomically).
#pragma once

#include <filesystem>
#include <memory>

#include "Outside/Base/Value.h"
#include "Outside/Base/Result.h"
#include "Outside/Imaging/Image.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace outside::vendoraccounts {

class ProfilePictureStore {
public:
    // Pictures larger than this are not read.
    static constexpr std::size_t kMaximumPictureBytes = 8 << 20;

    // The profile picture store of the account store's primary account.
    static std::shared_ptr<ProfilePictureStore> forPrimaryAccount(std::shared_ptr<VendorAccountStore> accounts);

    // The primary account's picture; none when it has none, no account is signed in, or the
    // file does not hold an image.
    std::shared_ptr<imaging::Image> profilePicture() const;
    // Keeps `encoded` as the primary account's picture (NotSignedIn without one); empty data
    // removes it.
    Status setProfilePicture(const Data& encoded);

private:
    explicit ProfilePictureStore(std::shared_ptr<VendorAccountStore> accounts) : accounts_(std::move(accounts)) {}
    std::filesystem::path file() const { return accounts_->directory() / "profile-picture"; }
    // The account whose picture the file holds.
    std::filesystem::path ownerFile() const { return accounts_->directory() / "profile-picture-account"; }

    std::shared_ptr<VendorAccountStore> accounts_;
};

}  // namespace outside::vendoraccounts
