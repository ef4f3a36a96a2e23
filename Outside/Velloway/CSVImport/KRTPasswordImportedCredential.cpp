/*
 * Adds, during static initialisation, the decoder that turns a keyed archive back into a
 * credential, driven by the same textKeys table that encodeWithCoder walks.
 */
#include "Outside/Velloway/CSVImport/KRTPasswordImportedCredential.h"

namespace {
[[maybe_unused]] const bool registered = [] {
    outside::KeyedArchive::registerClass(
        std::string(KRTPasswordImportedCredential::className),
        [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            KRTPasswordImportedCredential::Fields fields;
            for (const auto& [key, member] : KRTPasswordImportedCredential::textKeys) fields.*member = coder.decodeString(key);
            fields.lineNumberFromSourceFile = coder.decodeInt64(KRTPasswordImportedCredential::lineNumberKey);
            // Errors are checked once after all the reads, so a failed decode gives null, not a
            // half-filled record.
            if (coder.error()) return nullptr;
            return std::make_shared<KRTPasswordImportedCredential>(std::move(fields));
        });
    return true;
}();
}  // namespace

