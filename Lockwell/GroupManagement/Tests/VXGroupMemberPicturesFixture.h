// What the member picture tests share: a test scheduler, a home of their own (so nobody's
// vendor account or contacts are read) and an image cache over a contacts store in it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/Tests/MemberDataManagerTesting.h"
#include "Lockwell/GroupManagement/VXGroupMemberImageCache.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

class VXGroupMemberPicturesFixture : public ::testing::Test {
protected:
    VXGroupMemberPicturesFixture() { outside::xdg::setHomeOverrideForTesting(dir.path()); }
    ~VXGroupMemberPicturesFixture() override { outside::xdg::setHomeOverrideForTesting(std::nullopt); }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::contacts::ContactStore> contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    std::shared_ptr<VXGroupMemberImageCache> cache =
        std::make_shared<VXGroupMemberImageCache>(std::make_shared<VXGroupMemberImageProviderMain>(),
                                                  HZAccountSharingGroupMemberDataManagerTesting::make(contacts));
};
