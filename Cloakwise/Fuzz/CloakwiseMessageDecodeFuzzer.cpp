// Feeds arbitrary bytes, decoded as the transport's CBOR, to every privacy list message
// decoder and re-encodes what decodes.
#include <cstddef>
#include <cstdint>

#include "Cloakwise/IPCMessage.h"
#include "Outside/Base/Coding.h"

namespace {

template <typename M>
void tryDecode(const outside::Value& value) {
    // A decoded tuple is unpacked into serialize, which takes exactly M's argument count, so
    // whatever the decoder accepts must also survive encoding.
    if (auto message = Cloakwise::IPC::decode<M>(value)) {
        std::apply([](const auto&... args) { (void)Cloakwise::IPC::serialize<M>(args...); }, message->arguments);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = outside::cbor::decode(std::span<const std::uint8_t>(data, size));
    if (!value) return 0;
    using namespace Cloakwise::IPC;
    (void)messageNumber(*value);
    // Each type is tried whatever the "msg" number says, because decode ignores it: "args" of [3]
    // decodes as both SetServerEndpoint and UpdateListReply, and a dictionary without "args"
    // decodes as GetStatus.
    tryDecode<SetServerEndpoint>(*value);
    tryDecode<SetServerEndpointReply>(*value);
    tryDecode<GetStatus>(*value);
    tryDecode<GetStatusReply>(*value);
    tryDecode<UpdateList>(*value);
    tryDecode<UpdateListReply>(*value);
    tryDecode<GetList>(*value);
    tryDecode<GetListReply>(*value);
    tryDecode<DeleteList>(*value);
    tryDecode<DeleteListReply>(*value);
    return 0;
}
