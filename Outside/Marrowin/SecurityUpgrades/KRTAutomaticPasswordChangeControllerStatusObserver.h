// What the browser reports of one automatic password change, to whoever follows it: at most
// one start, any number of phases, then one result. The browser's change endpoint reports to
// the password manager's automatic password change manager through these entries, and the
// browser's own change controller to its status observer.
//
// Called on the main queue.
#pragma once

#include <cstdint>
#include <string>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"

class KRTAutomaticPasswordChangeControllerStatusObserver {
public:
    virtual ~KRTAutomaticPasswordChangeControllerStatusObserver() = default;
    virtual void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string& savedAccountUniqueID) = 0;
    virtual void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string& savedAccountUniqueID, std::int64_t phase) = 0;
    virtual void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) = 0;
};
