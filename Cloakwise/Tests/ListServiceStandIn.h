// Stands in for the list service: the shared client's requests are answered from list files
// held in memory, as the service answers them (update, then the list's bytes or none).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/SharedMemory.h"
#include "Cloakwise/UQResources.h"

namespace cloakwise_test {

class ListServiceStandIn {
public:
    // Answers the shared client from now on, until its state is reset.
    void install() {
        UQResources::_installMessageHandlerForTesting([this](const outside::Value& request) { return answer(request); });
    }

    // The list file of `list`: a header with `stateByte` as its state, then `rules`.
    void putList(Backend::RemoteList list, const std::string& rules, std::uint8_t stateByte = 1) {
        Cloakwise::ListHeader header;
        header.remoteList = static_cast<std::uint8_t>(list);
        header.state.fill(stateByte);
        auto bytes = header.bytes();
        std::lock_guard lock(mutex_);
        lists_[list] = std::string(bytes.begin(), bytes.end()) + rules;
    }
    void clearLists() {
        std::lock_guard lock(mutex_);
        lists_.clear();
    }
    void setUpdateError(Cloakwise::MessageError error) {
        std::lock_guard lock(mutex_);
        updateError_ = error;
    }
    int listRequests() const {
        std::lock_guard lock(mutex_);
        return listRequests_;
    }

    outside::Value answer(const outside::Value& request) {
        namespace IPC = Cloakwise::IPC;
        std::lock_guard lock(mutex_);
        if (auto update = IPC::decode<IPC::UpdateList>(request); update && IPC::messageNumber(request) == 4u)
            return IPC::serializeReply<IPC::UpdateListReply>(updateError_);
        auto get = IPC::decode<IPC::GetList>(request);
        IPC::SharedMemoryRef memory;
        if (get) {
            ++listRequests_;
            auto found = lists_.find(get->get<0>());
            if (found != lists_.end()) memory = mapped(found->second);
        }
        return IPC::serializeReply<IPC::GetListReply>(Cloakwise::MessageError::None, memory);
    }

private:
    static std::shared_ptr<Platform::SharedMemory> mapped(const std::string& bytes) {
        outside::OwnedFd fd(::memfd_create("list", MFD_CLOEXEC));
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n <= 0) return nullptr;
            done += static_cast<std::size_t>(n);
        }
        return Platform::SharedMemory::map(std::move(fd));
    }

    mutable std::mutex mutex_;
    std::map<Backend::RemoteList, std::string> lists_;
    Cloakwise::MessageError updateError_ = Cloakwise::MessageError::None;
    int listRequests_ = 0;
};

}  // namespace cloakwise_test
