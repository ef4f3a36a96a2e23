// The log of the history context, the topic tags and the For You topics.
#pragma once

#include "Outside/Log/Log.h"

inline const outside::log::Handle& forYouTopicsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "ForYouTopics");
    return handle;
}
