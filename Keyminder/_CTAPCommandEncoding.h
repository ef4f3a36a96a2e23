// The extension step of the command encoders, private to the agent: the manager reaches it
// only through `encodeExtensionsIfNeeded`; its tests and fuzz target call it directly.
//
// Pure function; any thread.
#pragma once

#include <cstdint>

#include "Keyminder/CTAPCommandEncoding.h"

namespace outside::keyminder::ctap {

// Puts `extensionsCBOR` under `key` in the command's map and re-encodes it canonically. A
// command that cannot take them comes back unchanged (the reason logged).
Data insertExtensionsCBOR(const Data& extensionsCBOR, const Data& command, std::uint64_t key);

}  // namespace outside::keyminder::ctap
