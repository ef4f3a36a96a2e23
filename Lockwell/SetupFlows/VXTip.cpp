/*
 * Turns a tip kind into a plain value through one content lookup, answering nothing when the kind
 * is none or has no content.
 */
#include "Lockwell/SetupFlows/VXTip.h"

std::optional<VXTip> VXTip::make(HZAccountManagerTipType type) {
    if (type == HZAccountManagerTipTypeNone) return std::nullopt;
    auto content = _HZAccountManagerTipContent::contentForTipType(type);
    if (!content) return std::nullopt;
    // The initializers are positional: several neighbours are strings, so a swapped pair would
    // still compile.
    return VXTip{type,
                 content->imageName(),
                 content->image(),
                 content->hasBorderedImage(),
                 content->title(),
                 content->subtitle(),
                 content->buttonTitle(),
                 content->declineButtonTitle()};
}
