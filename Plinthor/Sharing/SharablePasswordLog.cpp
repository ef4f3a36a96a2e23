#include "Plinthor/Sharing/SharablePasswordLog.h"

namespace outside::plinthor {

const outside::log::Handle& sharingLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "PasswordSharing");
    return handle;
}

}  // namespace outside::plinthor
