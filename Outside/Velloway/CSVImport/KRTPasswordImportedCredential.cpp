#include "Outside/Velloway/CSVImport/KRTPasswordImportedCredential.h"

namespace {
constexpr std::string_view kKeys[] = {"title", "url", "username", "password", "notes", "oneTimeCode"};

std::optional<std::string> KRTPasswordImportedCredential::Fields::*const kMembers[] = {
    &KRTPasswordImportedCredential::Fields::title,    &KRTPasswordImportedCredential::Fields::url,
    &KRTPasswordImportedCredential::Fields::username, &KRTPasswordImportedCredential::Fields::password,
    &KRTPasswordImportedCredential::Fields::notes,    &KRTPasswordImportedCredential::Fields::oneTimeCode};

const bool registered = [] {
    outside::KeyedArchive::registerClass(
        std::string(KRTPasswordImportedCredential::className),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            KRTPasswordImportedCredential::Fields fields;
            for (std::size_t i = 0; i < std::size(kKeys); ++i) fields.*kMembers[i] = coder.decodeString(kKeys[i]);
            if (coder.error()) return nullptr;
            return std::make_shared<KRTPasswordImportedCredential>(std::move(fields));
        });
    return true;
}();
}  // namespace

void KRTPasswordImportedCredential::encodeWithCoder(outside::KeyedArchiver& coder) const {
    (void)registered;
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        if (const auto& value = fields_.*kMembers[i]) coder.encodeString(kKeys[i], *value);
    }
}
