// Bytes from the record server: invitations, wrapped group keys and sealed records. Nothing
// may abort, and an invitation that parses must parse again from its own encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/SealedRecords/GroupInvitation.h"
#include "Outside/SealedRecords/SealedRecord.h"

using namespace outside::sealedrecords;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const outside::crypto::ByteView bytes(data, size);
    if (auto invitation = GroupInvitation::parse(std::string_view(reinterpret_cast<const char*>(data), size))) {
        if (!GroupInvitation::parse(invitation->encode())) std::abort();
    }
    static const GroupKey key{1, outside::crypto::SecureBytes(GroupKey::kSize, 7)};
    (void)openRecord(key, "record", bytes);
    static const auto member = outside::crypto::P256PrivateKey::fromRawScalar(outside::crypto::SecureBytes(32, 1));
    if (member) (void)unwrapGroupKey(bytes, *member, "group");
    return 0;
}
