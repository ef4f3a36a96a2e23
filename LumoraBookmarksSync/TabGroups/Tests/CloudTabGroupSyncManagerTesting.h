// Tests put their own debugger folder, watched application, profile services and presence-move
// listener in place of the system's for the tab group sync managers they make.
#pragma once

#include <utility>

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncManager.h"

class _CloudTabGroupSyncManagerTesting {
public:
    using Options = CloudTabGroupSyncManager::TestingOptions;

    // The managers made while a scope lives take its options.
    class Scope {
    public:
        explicit Scope(Options options) : previous_(CloudTabGroupSyncManager::exchangeTestingOptions(std::move(options))) {}
        ~Scope() { CloudTabGroupSyncManager::exchangeTestingOptions(std::move(previous_)); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Options previous_;
    };
};
