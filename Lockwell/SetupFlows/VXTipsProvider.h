// A source of tips: a stream of the tip to show from then on (or none), and the two things the
// tip view tells it: a tip was acknowledged, the tips should be looked at again.
#pragma once

#include <optional>

#include "Lockwell/SetupFlows/VXTip.h"
#include "Outside/Base/AsyncStream.h"

class VXTipsProvider {
public:
    using TipsSequence = outside::AsyncStream<std::optional<VXTip>>;
    virtual ~VXTipsProvider() = default;
    virtual TipsSequence tipUpdates() const = 0;
    // The user dismissed the tip of this kind.
    virtual void acknowledgeTip(HZAccountManagerTipType type) = 0;
    // Every live stream of tipUpdates() delivers a fresh element.
    virtual void refreshTips() = 0;
};
