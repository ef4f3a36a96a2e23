/*
 * Creates the shared log handle on first use; later calls return it.
 */
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace Velloway {

const outside::log::Handle& intelligenceLog() {
    static const outside::log::Handle handle("com.zantic.Velloway", "intelligence");
    return handle;
}

}  // namespace Velloway
