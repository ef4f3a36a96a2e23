/*
 * Writes a TOTP generator into a keyed archive and rebuilds it from one. Both directions spell out
 * the same key names, so a name changed on one side alone breaks the round trip.
 */
#include "Plinthor/OneTimeCodes/TOTPGeneratorCoding.h"

#include <mutex>

namespace outside::plinthor {

void TOTPGeneratorCoding::encodeWithCoder(outside::KeyedArchiver& coder) const {
    // An empty wrapper writes no keys; decoding such an archive gives null, because keyData is
    // absent.
    if (!generator_) return;
    coder.encodeData("keyData", generator_->keyData());
    coder.encodeDate("initialDate", generator_->initialDate());
    coder.encodeInt64("period", generator_->codeGenerationPeriod());
    coder.encodeInt64("digits", generator_->numberOfDigitsInCode());
    coder.encodeInt64("algorithm", generator_->algorithm());
    if (generator_->issuer()) coder.encodeString("issuer", *generator_->issuer());
    if (generator_->accountName()) coder.encodeString("accountName", *generator_->accountName());
}

void TOTPGeneratorCoding::registerArchiveClass() {
    static std::once_flag once;
    // Lets callers register repeatedly and from several threads while the class is registered
    // once.
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(kArchiveClassName), [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            auto key = coder.decodeData("keyData");
            auto initial = coder.decodeDate("initialDate");
            // Key and start date are required here. The numbers are passed on as read, and
            // initWithKeyData decides whether they make a generator; an empty result becomes null
            // below.
            if (!key || !initial) return nullptr;
            auto generator = KRTTOTPGenerator::initWithKeyData(std::move(*key), *initial, coder.decodeInt64("period"),
                                                               coder.decodeInt64("digits"), coder.decodeInt64("algorithm"),
                                                               coder.decodeString("issuer"), coder.decodeString("accountName"),
                                                               std::nullopt);
            if (!generator) return nullptr;
            return std::make_shared<TOTPGeneratorCoding>(std::move(generator));
        });
    });
}

}  // namespace outside::plinthor
