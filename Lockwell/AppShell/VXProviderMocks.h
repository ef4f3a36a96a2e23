// Providers of the mock environment that never deliver anything: their streams yield no
// element and never end, so a store following them keeps its empty state for good. For the
// built-in performance scenarios, tests and benchmarks.
#pragma once

#include "Lockwell/Model/VXSharingGroupsProvider.h"
#include "Lockwell/SetupFlows/VXTipsProvider.h"

struct VXSharingGroupsProviderMock final : VXSharingGroupsProvider {
    GroupsStream groupsStream() const override { return GroupsStream::make().first; }
};

struct VXTipsProviderMock final : VXTipsProvider {
    TipsSequence tipUpdates() const override { return TipsSequence::make().first; }
    void acknowledgeTip(HZAccountManagerTipType) override {}
    void refreshTips() override {}
};
