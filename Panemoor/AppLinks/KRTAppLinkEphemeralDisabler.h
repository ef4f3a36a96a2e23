// The apps whose links stay off for a while (480 seconds) after the person chose to stay in
// the browser. One table per process, by application; an entry expires on the first question
// about its app after that time. Thread-safe: reached from callers' threads and from the
// registry's answers.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Outside/Desktop/AppLinks.h"

class KRTAppLinkEphemeralDisabler {
public:
    static constexpr double disableInterval = 480;

    static KRTAppLinkEphemeralDisabler& defaultDisabler();

    void disableAppLink(const std::shared_ptr<outside::desktop::AppLink>& appLink);
    bool shouldDisableAppLink(const std::shared_ptr<outside::desktop::AppLink>& appLink);

private:
    std::mutex mutex_;
    // Application identifier -> reference-date seconds of the disabling.
    std::map<std::string, double> disabledAppLinks_;
};
