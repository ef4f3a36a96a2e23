#include "Keystile/AgentServices/HZOneTimeCodesStreamOptions.h"

#include <mutex>

namespace {
constexpr std::string_view kPreferredDurationKey = "preferredDuration";
}

HZOneTimeCodesStreamOptions::HZOneTimeCodesStreamOptions(double preferredDuration, const JWXPresentationAnchorRef&)
    : preferredDuration_(preferredDuration) {}

void HZOneTimeCodesStreamOptions::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeDouble(kPreferredDurationKey, preferredDuration_);
}

std::shared_ptr<HZOneTimeCodesStreamOptions> HZOneTimeCodesStreamOptions::initWithCoder(outside::KeyedUnarchiver& coder) {
    auto options = std::make_shared<HZOneTimeCodesStreamOptions>();
    options->preferredDuration_ = coder.decodeDouble(kPreferredDurationKey);
    return options;
}

void HZOneTimeCodesStreamOptions::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(className), [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            return initWithCoder(coder);
        });
    });
}
