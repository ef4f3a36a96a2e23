// Keyminder: the authentication agent, started on demand when an app or the browser connects
// to its service. It confines itself first and exits with status 1 when it cannot.
#include "Keyminder/AgentStartUp.h"

int main() {
    // The agent-side services of credential sharing groups, maintenance, credential exchange,
    // credential updates, recovery keys, verification codes and automatic security upgrades
    // take their slots here as their areas land.
    const outside::keyminder::AgentServiceSlots slots;
    return outside::keyminder::runAgent(slots);
}
