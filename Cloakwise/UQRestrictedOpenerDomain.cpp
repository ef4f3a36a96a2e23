/*
 * Describes an entry as text; type numbers other than 1 and 2 read "unknown".
 */
#include "Cloakwise/UQRestrictedOpenerDomain.h"

std::string UQRestrictedOpenerDomain::description() const {
    const char* type = openerType_ == 1 ? "noOpener" : openerType_ == 2 ? "postMessageAndClose" : "unknown";
    return domain() + " - " + type;
}
