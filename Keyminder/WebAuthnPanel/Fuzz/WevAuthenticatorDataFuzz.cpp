// An authenticator's data comes from a security key: finding its extension outputs must never
// crash or read past the end, and what it finds is always a tail of the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const outside::Data authenticatorData(data, data + size);
    const outside::Data outputs = outside::wev::WevWebAuthenticationPanel::authenticatorExtensionOutputs(authenticatorData);
    if (outputs.size() > authenticatorData.size()) std::abort();
    if (!outputs.empty() && !std::equal(outputs.rbegin(), outputs.rend(), authenticatorData.rbegin())) std::abort();
    return 0;
}
