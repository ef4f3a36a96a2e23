#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"

#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

VXSharingGroupsProviderMain::VXSharingGroupsProviderMain(std::filesystem::path file)
    : file_(std::move(file)), queue_(outside::dispatch::Queue::makeSerial("com.zantic.Lockwell.VXSharingGroupsProviderMain")) {
    if (!file_.empty()) return;
    file_ = outside::lockwell::LocalSharingGroups::defaultFile();
    recordServer_ = outside::lockwell::RecordServerSharingGroups::shared();
}

VXSharingGroupsProviderMain::VXSharingGroupsProviderMain(std::shared_ptr<outside::lockwell::RecordServerSharingGroups> recordServer)
    : recordServer_(std::move(recordServer)), queue_(outside::dispatch::Queue::makeSerial("com.zantic.Lockwell.VXSharingGroupsProviderMain")) {}

VXSharingGroupsProvider::GroupsStream VXSharingGroupsProviderMain::groupsStream() const {
    auto made = GroupsStream::make();
    auto continuation = made.second;
    if (recordServer_) {
        auto deliver = [server = recordServer_, queue = queue_, loaded = loaded_, continuation] {
            queue->async([server, loaded, continuation] {
                auto snapshot = server->snapshot();
                if (!snapshot) {
                    KRTLog::vorerodid().error("Unable to read the shared groups: {}", {outside::log::Pub(lumora_privacyPreservingDescription(snapshot.error()))});
                    return;
                }
                loaded->store(true);
                continuation.yield(std::move(*snapshot));
            });
        };
        {
            std::lock_guard lock(mutex_);
            subscriptions_.push_back(outside::lockwell::RecordServerSharingGroups::didChange().subscribe(deliver));
        }
        deliver();
        return made.first;
    }
    auto deliver = [file = file_, queue = queue_, loaded = loaded_, continuation] {
        queue->async([file, loaded, continuation] {
            auto groups = outside::lockwell::LocalSharingGroups(file).groups();
            if (!groups) {
                KRTLog::vorerodid().error("Unable to read the shared groups: {}", {outside::log::Pub(lumora_privacyPreservingDescription(groups.error()))});
                return;
            }
            loaded->store(true);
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
