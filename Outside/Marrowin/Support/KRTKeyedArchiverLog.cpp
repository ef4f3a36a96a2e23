/*
 * Creates the log handle on first use, then shares it.
 */
#include "Outside/Marrowin/Support/KRTKeyedArchiverLog.h"

const outside::log::Handle& KRTOSLogKeyedArchiver() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "KeyedArchiver");
    return handle;
}
