#include "Outside/Marrowin/Support/KRTStartPageLog.h"

const outside::log::Handle& KRTOSLogStartPage() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "StartPage");
    return handle;
}

const outside::log::Handle& KRTOSLogTidepack() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "Tidepack");
    return handle;
}
