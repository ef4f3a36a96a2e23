// Commands and extension inputs from other devices' requests are outside input: the
// extension insertion and the canonical re-encoding must never crash, and whatever they
// return for a command must start with the command's own byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Keyminder/_CTAPCommandEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t split = data[0] % size;
    const outside::Data extensions(data + 1, data + 1 + (split > 0 ? split - 1 : 0));
    const outside::Data command(data + 1 + extensions.size(), data + size);
    const outside::Data out = outside::keyminder::ctap::insertExtensionsCBOR(extensions, command, 4);
    if (!command.empty() && (out.empty() || out[0] != command[0])) std::abort();
    if (auto canonical = outside::keyminder::ctap::canonicalCBOR(command)) {
        // Canonical form is a fixed point.
        if (outside::keyminder::ctap::canonicalCBOR(*canonical) != canonical) std::abort();
    }
    return 0;
}
