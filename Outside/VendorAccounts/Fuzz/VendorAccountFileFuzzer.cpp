// The primary account file is outside input (any program of the user can write it).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Outside/VendorAccounts/VendorAccountStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto account = outside::vendoraccounts::VendorAccount::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size));
    if (account) (void)account->toJSON();
    return 0;
}
