/*
 * Two log handles for the exchange code: one made on first use and kept, the other shared from
 * KRTLog.
 */
#include "Keystile/CredentialExchange/_CredentialExchangeLog.h"

#include "Outside/Marrowin/Support/KRTLog.h"

namespace keystile::exchange {

const outside::log::Handle& exchangeLog() {
    static const outside::log::Handle handle("com.zantic.Keystile", "CredentialExchange");
    return handle;
}

const outside::log::Handle& agentLog() { return KRTLog::agent(); }

}  // namespace keystile::exchange
