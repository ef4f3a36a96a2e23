// One frame of one web page as the agent keys its requests by: the page's identifier and the
// frame's, made from the frame identifier the credential library hands over. Two identifiers
// are equal when both parts are; they order by page, then frame.
//
// A plain value; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "Outside/Marrowin/Passkeys/KRTGlobalFrameIdentifier.h"

struct HZGlobalFrameIdentifier {
    std::uint64_t webPageID = 0;
    std::uint64_t frameID = 0;

    static HZGlobalFrameIdentifier initWithCoreFrameIdentifier(const KRTGlobalFrameIdentifier& frame) {
        return {frame.webPageID, frame.frameID};
    }
    // "<page>.<frame>", for logs.
    std::string description() const { return std::to_string(webPageID) + "." + std::to_string(frameID); }

    friend auto operator<=>(const HZGlobalFrameIdentifier&, const HZGlobalFrameIdentifier&) = default;
    friend bool operator==(const HZGlobalFrameIdentifier&, const HZGlobalFrameIdentifier&) = default;
};
