#include "Outside/WebEngine/EngineLog.h"

#include "Outside/Log/Unconditional.h"

namespace outside::webengine {

const log::Handle& engineLog() {
    static const log::Handle handle("com.zantic.WebEngine", "Always");
    return handle;
}

void logAlways(std::string_view format, std::initializer_list<log::Arg> args) { log::logUnconditionally(engineLog(), format, args); }

}  // namespace outside::webengine
