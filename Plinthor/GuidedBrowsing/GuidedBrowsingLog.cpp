#include "Plinthor/GuidedBrowsing/GuidedBrowsingLog.h"

namespace outside::plinthor {

const outside::log::Handle& guidedBrowsingLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "GuidedBrowsing");
    return handle;
}

}  // namespace outside::plinthor
