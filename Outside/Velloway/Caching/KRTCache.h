// The browser's in-memory cache of objects by key: what is costly to make again (an icon, a
// drawn monogram) kept for the life of its owner. No count or cost limit: an entry stays until
// it is replaced or removed. Keys are ordered (a KRTPair orders by its first text, then its
// second).
//
// Thread-safe: callers on any thread may read while another thread writes.
#pragma once

#include <memory>
#include <string>

#include "Outside/Base/MemoryCache.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/KRTPair.h"

template <class Key, class Value>
class KRTCache : public outside::MemoryCache<Key, Value> {};

// The class as a library that loads libVelloway by name finds it (Outside/Base/RuntimeClasses.h):
// new caches of images, by text or by pair of texts.
struct KRTCacheClass {
    static constexpr const char* kClassName = "KRTCache";

    std::shared_ptr<KRTCache<std::string, outside::imaging::ImagePtr>> (*makeImageCacheByString)();
    std::shared_ptr<KRTCache<KRTPair, outside::imaging::ImagePtr>> (*makeImageCacheByPair)();
};
