/*
 * Writes an export to a file and reads one back, clearing the plain JSON text from memory on the
 * way out of either function.
 */
#include "Keystile/CredentialExchange/HZExchangeFile.h"

#include <cstring>

#include "Outside/Base/FileSystem.h"

namespace {

constexpr std::size_t kMaximumExchangeFileBytes = 256u << 20;

// The text holds every secret of the export: wiped before its memory goes back.
struct WipedText {
    std::string text;
    // explicit_bzero is used because a plain memset just before the memory is freed may be
    // optimised away.
    ~WipedText() { ::explicit_bzero(text.data(), text.size()); }
};

}  // namespace

outside::Status hz_writeExchangeFile(const std::filesystem::path& path, const HZExportedCredentialData& data) {
    auto json = data.encodeJSON();
    if (!json) return json.error();
    WipedText text{std::move(*json)};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.text.data());
    return outside::writeFileAtomically(path, {bytes, text.text.size()}, outside::kOwnerOnlyFileMode);
}

outside::Result<HZExportedCredentialData> hz_readExchangeFile(const std::filesystem::path& path) {
    auto bytes = outside::readFile(path, kMaximumExchangeFileBytes);
    if (!bytes) return bytes.error();
    // The raw bytes are cleared as soon as they are copied, so one plain copy remains during
    // decoding, and the destructor clears it after the result is built.
    WipedText text{std::string(bytes->begin(), bytes->end())};
    ::explicit_bzero(bytes->data(), bytes->size());
    return HZExportedCredentialData::decodeJSON(text.text);
}
