#include "Outside/VendorAccounts/ProfilePictureStore.h"

#include <string>
#include <system_error>

#include "Outside/Base/FileSystem.h"

namespace outside::vendoraccounts {

std::shared_ptr<ProfilePictureStore> ProfilePictureStore::forPrimaryAccount(std::shared_ptr<VendorAccountStore> accounts) {
    return std::shared_ptr<ProfilePictureStore>(new ProfilePictureStore(std::move(accounts)));
}

std::shared_ptr<imaging::Image> ProfilePictureStore::profilePicture() const {
    auto account = accounts_->primaryAccount();
    if (!account) return nullptr;
    // A picture kept for an account that has signed out since is not this one's.
    auto owner = readFile(ownerFile(), 1024);
    if (!owner || std::string(owner->begin(), owner->end()) != account->altDSID) return nullptr;
    auto encoded = readFile(file(), kMaximumPictureBytes);
    return encoded ? imaging::Image::withData(*encoded) : nullptr;
}

Status ProfilePictureStore::setProfilePicture(const Data& encoded) {
    auto account = accounts_->primaryAccount();
    if (!account) return vendorAccountError(ErrorCode::NotSignedIn, "No vendor account is signed in");
    if (encoded.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file(), ignored);
        std::filesystem::remove(ownerFile(), ignored);
        return {};
    }
    if (auto made = createDirectories(accounts_->directory()); !made) return made;
    if (auto written = writeFileAtomically(file(), encoded); !written) return written;
    const std::string owner = account->altDSID;
    return writeFileAtomically(ownerFile(), std::span(reinterpret_cast<const std::uint8_t*>(owner.data()), owner.size()));
}

}  // namespace outside::vendoraccounts
