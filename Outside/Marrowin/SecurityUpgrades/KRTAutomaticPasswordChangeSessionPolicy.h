// The rules of how long a session of automatic password changes holds new changes back.
//
// A session the person has not acknowledged is acknowledged without them once it is a day
// old: by then it has either finished or been abandoned, and its unprocessed tasks will not
// run any more. After the start of a complete bulk session no new changes are offered for a
// week.
//
// Stateless; any thread.
#pragma once

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

class KRTAutomaticPasswordChangeSessionPolicy {
public:
    // Seconds from the start of the last complete bulk session to the next offer.
    static constexpr double completeSessionCooldown = 7 * 24 * 3600;
    // Seconds after its start from which a session counts as old enough.
    static constexpr double autoAcknowledgeAge = 24 * 3600;

    // Not acknowledged yet, and started at least autoAcknowledgeAge before `on`.
    static bool shouldAutoAcknowledgeSession(const KRTSavedAccountSecurityUpgradeSession& session, outside::Date on) {
        return !session.isAcknowledged && on.secondsSince(session.startDate()) >= autoAcknowledgeAge;
    }
};
