#include "Panemoor/WebViewHelpers/WebView/KRTAutoFillControlHandle.h"

#include <map>
#include <memory>

std::string KRTAutoFillControlHandle::description() const {
    return "<KRTAutoFillControlHandle; frameHandle = " + frameHandle_ + "; formID = " + std::to_string(formID_) + "; controlID = \"" +
           controlID_ + "\">";
}

namespace {

struct KRTAutoFillControlHandleFrameWalk : std::enable_shared_from_this<KRTAutoFillControlHandleFrameWalk> {
    outside::dispatch::QueuePtr queue;
    std::vector<std::pair<std::string, std::vector<std::string>>> frames;
    KRTAutoFillControlHandle::FrameBlock block;
    std::function<void()> completionHandler;

    void visit(std::size_t index) {
        queue->async([self = shared_from_this(), index] {
            if (index >= self->frames.size()) return self->completionHandler();
            auto& [frame, controls] = self->frames[index];
            self->block(frame, controls, [self, index] { self->visit(index + 1); });
        });
    }
};

}  // namespace

void KRTAutoFillControlHandle::asynchronouslyEnumerateFrames(outside::dispatch::QueuePtr queue, std::vector<KRTAutoFillControlHandle> handles,
                                                             FrameBlock block, std::function<void()> completionHandler) {
    auto walk = std::make_shared<KRTAutoFillControlHandleFrameWalk>();
    walk->queue = std::move(queue);
    walk->block = std::move(block);
    walk->completionHandler = std::move(completionHandler);
    std::map<std::string, std::size_t> frameIndex;
    for (const auto& handle : handles) {
        auto [it, added] = frameIndex.emplace(handle.frameHandle(), walk->frames.size());
        if (added) walk->frames.push_back({handle.frameHandle(), {}});
        walk->frames[it->second].second.push_back(handle.controlID());
    }
    walk->visit(0);
}
