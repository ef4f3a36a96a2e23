// The groups file is read back from disk, where anything may have been written: parsing must
// refuse what is malformed without crashing, and what it accepts must write and read back
// to the same groups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Lockwell/Model/LocalSharingGroups.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using outside::lockwell::LocalSharingGroups;
    auto groups = LocalSharingGroups::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!groups) return 0;
    auto written = LocalSharingGroups::encode(*groups);
    if (!written) return 0;  // a write that fails is reported to the caller, not a crash
    auto again = LocalSharingGroups::parse(*written);
    if (!again || *again != *groups) std::abort();
    return 0;
}
