// Whether the engine's own web authentication answers the pages of this process. Off, every
// page made afterwards (each of its frames) has it turned to the engine's virtual environment,
// which holds no authenticator and shows nothing: no security key dialog of the engine opens,
// and a request the host does not answer itself reaches nobody. On by default.
//
// Any thread.
#pragma once

namespace outside::webengine {

void setEngineWebAuthenticationEnabled(bool enabled);
bool engineWebAuthenticationEnabled();

}  // namespace outside::webengine
