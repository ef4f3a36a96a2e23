// Migration links come from outside (a scanned code, a link): decoding any bytes must never
// crash, and a payload that decodes must hold only what the bytes said.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Lockwell/AppState/VXOfflineMigrationPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)VXOfflineMigrationPayload::decode(std::span<const std::uint8_t>(data, size));
    return 0;
}
