// The automatic password change manager's road to the browser that runs each change: start
// one change with its request, cancel it, hand over a one-time code the person typed, and
// clean up after the last change. The host application sets the manager's proxy.
//
// Main queue only.
#pragma once

#include <functional>
#include <string>

#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"

class VXAutomaticPasswordChangeApplicationProxy {
public:
    virtual ~VXAutomaticPasswordChangeApplicationProxy() = default;
    // `anchor`: the window that started the session, if any. `started` runs once on the main
    // queue when the browser has taken the request (or could not be reached).
    virtual void startAutomaticPasswordChange(KRTAutomaticPasswordChangeRequestContext context, VXWindowRef anchor,
                                              std::function<void()> started) = 0;
    virtual void cancelAutomaticPasswordChange(const std::string& savedAccountUniqueID) = 0;
    virtual void provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) = 0;
    virtual void cleanUpPostAutomaticPasswordChange(bool success) = 0;
};
