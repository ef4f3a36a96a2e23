// The client data a web browser supplies for a page's passkey request: the challenge, the
// page's origin, the top-level origin when the page is a frame of another origin, and the
// cross-origin state (0 not set, 1 cross-origin, 2 same origin as all ancestors). Requests
// turn it into the standard client data JSON.
//
// One type serves both interfaces: apps of the object interface share it by pointer and set
// fields; the value interface reads and writes `crossOriginValue()`. Not synchronised: filled
// by one thread before it is handed to a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

class HZPublicKeyCredentialClientData {
public:
    enum class CrossOriginValue { crossOrigin, sameOriginWithAncestors };
    // Operations of jsonForOperationType().
    static constexpr std::int64_t kOperationCreate = 0;
    static constexpr std::int64_t kOperationGet = 1;

    HZPublicKeyCredentialClientData(outside::Data challenge, std::string origin)
        : challenge_(std::move(challenge)), origin_(std::move(origin)) {}
    HZPublicKeyCredentialClientData(outside::Data challenge, std::string origin, std::optional<std::string> topOrigin,
                                    std::optional<CrossOriginValue> crossOrigin);

    const outside::Data& challenge() const { return challenge_; }
    void setChallenge(outside::Data v) { challenge_ = std::move(v); }
    const std::string& origin() const { return origin_; }
    void setOrigin(std::string v) { origin_ = std::move(v); }
    const std::optional<std::string>& topOrigin() const { return topOrigin_; }
    void setTopOrigin(std::optional<std::string> v) { topOrigin_ = std::move(v); }
    std::int64_t crossOrigin() const { return crossOrigin_; }
    // Values other than 0, 1 and 2 are not stored (the field keeps its value).
    bool setCrossOrigin(std::int64_t v);

    std::optional<CrossOriginValue> crossOriginValue() const;
    void setCrossOriginValue(std::optional<CrossOriginValue> v);

    // The client data JSON for a creation (0) or an assertion (1). It never names a top origin:
    // the one held here is only stored and carried between the two forms.
    outside::Data jsonForOperationType(std::int64_t operation) const;

private:
    outside::Data challenge_;
    std::string origin_;
    std::optional<std::string> topOrigin_;
    std::int64_t crossOrigin_ = 0;
};
