// Names one control of one form in one frame of a page: what AutoFill focuses and what it keys
// the kinds of filled data by. The frame is the web engine's frame identifier, the form and the
// control are AutoFill's own identifiers. A plain immutable value; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

class KRTAutoFillControlHandle {
public:
    KRTAutoFillControlHandle(std::string frameHandle, std::int64_t formID, std::string controlID)
        : frameHandle_(std::move(frameHandle)), formID_(formID), controlID_(std::move(controlID)) {}
    // The form's and the control's unique identifiers.
    KRTAutoFillControlHandle(std::string frameHandle, const KRTFormMetadata& form, const KRTFormControlMetadata& control)
        : KRTAutoFillControlHandle(std::move(frameHandle), form.uniqueID(), control.controlUniqueID) {}

    const std::string& frameHandle() const { return frameHandle_; }
    std::int64_t formID() const { return formID_; }
    const std::string& controlID() const { return controlID_; }
    // <KRTAutoFillControlHandle; frameHandle = main; formID = 3; controlID = "c1">
    std::string description() const;

    friend auto operator<=>(const KRTAutoFillControlHandle&, const KRTAutoFillControlHandle&) = default;
    friend bool operator==(const KRTAutoFillControlHandle&, const KRTAutoFillControlHandle&) = default;

    // Calls `block` once per distinct frame of `handles`, one frame after the other on `queue`,
    // with that frame's control identifiers in the order of the handles; the next frame starts
    // when the block has called its completion. Then calls `completionHandler` once on `queue`.
    using FrameBlock = std::function<void(const std::string& frameHandle, std::vector<std::string> controlIDs, std::function<void()> completion)>;
    static void asynchronouslyEnumerateFrames(outside::dispatch::QueuePtr queue, std::vector<KRTAutoFillControlHandle> handles,
                                              FrameBlock block, std::function<void()> completionHandler);

private:
    std::string frameHandle_;
    std::int64_t formID_;
    std::string controlID_;
};

template <>
struct std::hash<KRTAutoFillControlHandle> {
    std::size_t operator()(const KRTAutoFillControlHandle& handle) const noexcept {
        std::size_t h = std::hash<std::string>()(handle.frameHandle());
        h = h * 31 + std::hash<std::int64_t>()(handle.formID());
        return h * 31 + std::hash<std::string>()(handle.controlID());
    }
};
