// Names one control of one form in one frame of a page: what AutoFill focuses and what it keys
// the kinds of filled data by. A plain value; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

class KRTAutoFillControlHandle {
public:
    KRTAutoFillControlHandle(std::string frameHandle, std::int64_t formID, std::string controlID)
        : frameHandle_(std::move(frameHandle)), formID_(formID), controlID_(std::move(controlID)) {}

    const std::string& frameHandle() const { return frameHandle_; }
    std::int64_t formID() const { return formID_; }
    const std::string& controlID() const { return controlID_; }

    friend auto operator<=>(const KRTAutoFillControlHandle&, const KRTAutoFillControlHandle&) = default;
    friend bool operator==(const KRTAutoFillControlHandle&, const KRTAutoFillControlHandle&) = default;

private:
    std::string frameHandle_;
    std::int64_t formID_;
    std::string controlID_;
};
