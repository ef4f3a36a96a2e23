// The agent's wrapper of one candidate assertion response: the web engine's response when the
// panel offered it, or a stored passkey's account data when test code built it. Its values are
// fixed at construction; only the local authentication context can be set later.
//
// Not synchronised: set the context before handing the object to another thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

class JWXLocalAuthenticationContext;
struct KRTVaultringPasskey;
namespace outside::wev {
class WevAssertionResponse;
}

namespace outside::keyminder {

class WebAuthenticationAssertionResponse {
public:
    WebAuthenticationAssertionResponse(std::string name, std::string displayName, std::optional<Data> userHandle,
                                       bool synchronizable, std::string group, Data credentialID, std::string accessGroup);
    explicit WebAuthenticationAssertionResponse(std::shared_ptr<wev::WevAssertionResponse> wevResponse);
    // Nothing when the passkey's metadata lacks the account name or the user handle.
    static std::shared_ptr<WebAuthenticationAssertionResponse> fromVaultringPasskey(const KRTVaultringPasskey& passkey);

    const std::shared_ptr<wev::WevAssertionResponse>& wevResponse() const { return wevResponse_; }
    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    const std::optional<Data>& userHandle() const { return userHandle_; }
    bool synchronizable() const { return synchronizable_; }
    const std::string& group() const { return group_; }
    const Data& credentialID() const { return credentialID_; }
    const std::string& accessGroup() const { return accessGroup_; }

    const std::shared_ptr<JWXLocalAuthenticationContext>& laContext() const { return laContext_; }
    // Also hands a context to the web engine's response; clearing leaves that response alone.
    void setLAContext(std::shared_ptr<JWXLocalAuthenticationContext> context);

private:
    std::shared_ptr<wev::WevAssertionResponse> wevResponse_;
    std::string name_;
    std::string displayName_;
    std::optional<Data> userHandle_;
    bool synchronizable_ = false;
    std::string group_;
    Data credentialID_;
    std::string accessGroup_;
    std::shared_ptr<JWXLocalAuthenticationContext> laContext_;
};

}  // namespace outside::keyminder
