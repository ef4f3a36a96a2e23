// Migration links come from outside (a scanned code, a link): decoding any bytes must never
// crash, and a payload that decodes must hold only what the bytes said: written out again,
// it reads back to the same payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Lockwell/AppState/VXOfflineMigrationPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto payload = VXOfflineMigrationPayload::decode(std::span<const std::uint8_t>(data, size));
    if (!payload) return 0;
    auto again = VXOfflineMigrationPayload::decode(payload->serializedData());
    if (!again || !(*again == *payload)) std::abort();
    return 0;
}
