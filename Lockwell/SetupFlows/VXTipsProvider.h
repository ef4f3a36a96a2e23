// A source of tips: a stream of the tip to show now (or none), and the two things the tip
// view tells it: a tip was acknowledged, the tips should be looked at again.
#pragma once

#include <optional>

#include "Lockwell/SetupFlows/VXTip.h"
#include "Outside/Base/AsyncStream.h"

class VXTipsProvider {
public:
    using TipsSequence = outside::AsyncStream<std::optional<VXTip>>;
    virtual ~VXTipsProvider() = default;
    virtual TipsSequence tips() const = 0;
    virtual void acknowledge(const VXTip& tip) = 0;
    virtual void refreshTips() = 0;
};
