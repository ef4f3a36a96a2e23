#include "Keystile/CredentialExchange/_CredentialExchangeLog.h"

namespace keystile::exchange {

const outside::log::Handle& exchangeLog() {
    static const outside::log::Handle handle("com.zantic.Keystile", "CredentialExchange");
    return handle;
}

const outside::log::Handle& agentLog() {
    static const outside::log::Handle handle("com.zantic.Keyminder", "CredentialExchange");
    return handle;
}

}  // namespace keystile::exchange
