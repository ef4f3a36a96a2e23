#include "Outside/Dispatch/ObserverList.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace outside::detail {

namespace {
// The observer lists this thread is delivering for, innermost last, with their pending events.
thread_local std::vector<std::pair<const void*, void*>> tDeliveries;
}  // namespace

void* pendingDeliveries(const void* list) {
    auto it = std::find_if(tDeliveries.rbegin(), tDeliveries.rend(), [list](const auto& d) { return d.first == list; });
    return it == tDeliveries.rend() ? nullptr : it->second;
}

DeliveryScope::DeliveryScope(const void* list, void* pending) { tDeliveries.emplace_back(list, pending); }

DeliveryScope::~DeliveryScope() { tDeliveries.pop_back(); }

}  // namespace outside::detail
