// The keeper of the settings pane's navigation paths while a settings host shows the pane.
// The account store asks it to drop the paths that lead to a page with nothing left on it (a
// recently deleted list that emptied, a group's that is gone), so nobody is left looking at
// an empty page. How paths are kept and what dropping one shows is the keeper's own affair.
//
// The process has at most one: the keeper of the pane a host shows now, set by whoever
// connects the pane to its host and held weakly, so a keeper that goes away is no longer
// asked. Outside a settings host there is none and nothing is validated.
//
// Queue contract: validateNavigationPaths is called on the main queue. current, setCurrent and
// clearCurrent may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Lockwell/Model/VXSystemSettingsNavigationDestination.h"
#include "Outside/Base/Result.h"

class VXSystemSettingsNavigationManager {
public:
    using Path = std::vector<VXSystemSettingsNavigationDestination>;
    using PathPredicate = std::function<bool(const Path&)>;

    virtual ~VXSystemSettingsNavigationManager() = default;

    // Drops every kept path `isValid` answers false for and keeps the others. An error when the
    // paths could not be checked; nothing is dropped then.
    virtual outside::Status validateNavigationPaths(const PathPredicate& isValid) = 0;

    // The keeper of the pane a settings host shows now, or null.
    static std::shared_ptr<VXSystemSettingsNavigationManager> current();
    static void setCurrent(std::weak_ptr<VXSystemSettingsNavigationManager> manager);
    // Forgets the current keeper when it is `manager` (a pane leaving its host); another one
    // set since stays.
    static void clearCurrent(const VXSystemSettingsNavigationManager* manager);
};
