// One frame of one web page, as the browser names it. A plain value type.
#pragma once

#include <cstdint>

#include "Outside/Base/Value.h"

struct KRTGlobalFrameIdentifier {
    std::uint64_t webPageID = 0;
    std::uint64_t frameID = 0;
    outside::Value encoded() const {
        return outside::Value(outside::Value::Dictionary{{"webPageID", outside::Value(webPageID)}, {"frameID", outside::Value(frameID)}});
    }
};
