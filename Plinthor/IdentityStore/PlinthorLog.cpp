#include "Plinthor/IdentityStore/PlinthorLog.h"

namespace outside::plinthor {

const outside::log::Handle& credentialsLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "Credentials");
    return handle;
}

}  // namespace outside::plinthor
