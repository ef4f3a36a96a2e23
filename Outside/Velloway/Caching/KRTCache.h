// The browser's in-memory cache of objects by key: what is costly to make again (an icon, a
// drawn monogram) kept for the life of its owner. No count or cost limit: an entry stays until
// it is replaced or removed. Keys are ordered (a KRTPair orders by its first text, then its
// second).
//
// Thread-safe: callers on any thread may read while another thread writes.
#pragma once

#include "Outside/Base/MemoryCache.h"

template <class Key, class Value>
class KRTCache : public outside::MemoryCache<Key, Value> {};
