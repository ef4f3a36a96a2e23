#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"

#include "Lockwell/Model/LocalSharingGroups.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"

VXSharingGroupsProviderMain::VXSharingGroupsProviderMain(std::filesystem::path file)
    : file_(file.empty() ? outside::lockwell::LocalSharingGroups::defaultFile() : std::move(file)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.Lockwell.VXSharingGroupsProviderMain")) {}

VXSharingGroupsProvider::GroupsStream VXSharingGroupsProviderMain::groupsStream() const {
    auto made = GroupsStream::make();
    auto continuation = made.second;
    auto deliver = [file = file_, queue = queue_, continuation] {
        queue->async([file, continuation] {
            auto groups = outside::lockwell::LocalSharingGroups(file).groups();
            if (!groups) {
                KRTLog::vorerodid().error("Unable to read the shared groups: {}", {outside::log::Pub(groups.error().debugDescription())});
                return;
            }
            continuation.yield(VXSharingGroupsSnapshot{{}, std::move(*groups)});
        });
    };
    {
        std::lock_guard lock(mutex_);
        subscriptions_.push_back(outside::lockwell::LocalSharingGroups::didChange().subscribe(deliver));
    }
    deliver();
    return made.first;
}
