// The archived form of a TOTP generator (internal), so that generated one-time codes can cross
// processes as keyed archives: the key and the parameters under fixed keys, class name
// "KRTTOTPGenerator". The key is secret: the archive is for trusted peers only.
#pragma once

#include <optional>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace outside::plinthor {

class TOTPGeneratorCoding final : public outside::SecureCoding {
public:
    static constexpr std::string_view kArchiveClassName = "KRTTOTPGenerator";

    explicit TOTPGeneratorCoding(std::optional<KRTTOTPGenerator> generator) : generator_(std::move(generator)) {}
    const std::optional<KRTTOTPGenerator>& generator() const { return generator_; }

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static void registerArchiveClass();

private:
    std::optional<KRTTOTPGenerator> generator_;
};

}  // namespace outside::plinthor
