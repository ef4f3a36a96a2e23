// The client data a web browser supplies for a page's passkey request: the challenge, the
// page's origin, the top-level origin when the page is a frame of another origin, and the
// cross-origin state. Requests turn it into the standard client data JSON.
//
// Two forms, as the two interfaces take it: the value form `HZPublicKeyCredentialClientData`
// (the cross-origin state is absent, `crossOrigin` or `sameOriginWithAncestors`) and the object
// form `HZPublicKeyCredentialClientDataObject` that requests hold and apps of the object
// interface share by pointer and set fields on (the state as 0 not set, 1 cross-origin, 2 same
// origin as all ancestors). The object form is not synchronised: it is filled by one thread
// before it is handed to a request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

struct HZPublicKeyCredentialClientData {
    // Equatable and hashable (std::hash) by its case.
    enum class CrossOriginValue { crossOrigin, sameOriginWithAncestors };

    outside::Data challenge;
    std::string origin;
    std::optional<std::string> topOrigin;
    std::optional<CrossOriginValue> crossOrigin;

    bool operator==(const HZPublicKeyCredentialClientData&) const = default;
};

class HZPublicKeyCredentialClientDataObject {
public:
    // Operations of jsonForOperationType().
    static constexpr std::int64_t kOperationCreate = 0;
    static constexpr std::int64_t kOperationGet = 1;

    HZPublicKeyCredentialClientDataObject(outside::Data challenge, std::string origin)
        : challenge_(std::move(challenge)), origin_(std::move(origin)) {}

    // The conversions between the two forms.
    static std::shared_ptr<HZPublicKeyCredentialClientDataObject> fromValue(const HZPublicKeyCredentialClientData& value);
    HZPublicKeyCredentialClientData value() const;

    const outside::Data& challenge() const { return challenge_; }
    void setChallenge(outside::Data v) { challenge_ = std::move(v); }
    const std::string& origin() const { return origin_; }
    void setOrigin(std::string v) { origin_ = std::move(v); }
    const std::optional<std::string>& topOrigin() const { return topOrigin_; }
    void setTopOrigin(std::optional<std::string> v) { topOrigin_ = std::move(v); }
    std::int64_t crossOrigin() const { return crossOrigin_; }
    // Values other than 0, 1 and 2 are not stored (the field keeps its value).
    bool setCrossOrigin(std::int64_t v);

    // The client data JSON for a creation (0) or an assertion (1). It never names a top origin:
    // the one held here is only stored and carried between the two forms.
    outside::Data jsonForOperationType(std::int64_t operation) const;

private:
    outside::Data challenge_;
    std::string origin_;
    std::optional<std::string> topOrigin_;
    std::int64_t crossOrigin_ = 0;
};
