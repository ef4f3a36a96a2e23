/*
 * Copies the account data of one candidate assertion from either source, a web engine response or
 * a stored passkey, into plain members, so readers need not know where it came from. An object
 * built from a web engine response also keeps that response, and a context set later is passed on
 * to it.
 */
#include "Keyminder/WebAuthenticationAssertionResponse.h"

#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"

namespace outside::keyminder {

WebAuthenticationAssertionResponse::WebAuthenticationAssertionResponse(std::string name, std::string displayName,
                                                                       std::optional<Data> userHandle, bool synchronizable,
                                                                       std::string group, Data credentialID, std::string accessGroup)
    : name_(std::move(name)), displayName_(std::move(displayName)), userHandle_(std::move(userHandle)),
      synchronizable_(synchronizable), group_(std::move(group)), credentialID_(std::move(credentialID)),
      accessGroup_(std::move(accessGroup)) {}

WebAuthenticationAssertionResponse::WebAuthenticationAssertionResponse(std::shared_ptr<wev::WevAssertionResponse> wevResponse)
    : wevResponse_(std::move(wevResponse)) {
    // A null response leaves the members at their defaults: empty strings, no user handle, not
    // synchronizable.
    if (!wevResponse_) return;
    name_ = wevResponse_->name;
    displayName_ = wevResponse_->displayName;
    userHandle_ = wevResponse_->userHandle;
    synchronizable_ = wevResponse_->synchronizable;
    group_ = wevResponse_->group;
    credentialID_ = wevResponse_->rawId;
    accessGroup_ = wevResponse_->accessGroup;
}

std::shared_ptr<WebAuthenticationAssertionResponse> WebAuthenticationAssertionResponse::fromVaultringPasskey(
    const KRTVaultringPasskey& passkey) {
    using Keys = KRTVaultringPasskey::Metadata;
    auto name = passkey.metadata.string(Keys::StringKeys::name);
    if (!name) return nullptr;
    auto userHandle = passkey.metadata.data(Keys::DataKeys::userHandle);
    if (!userHandle) return nullptr;
    // A passkey without a display name shows its account name: a name of "ann" alone gives the
    // display name "ann" too.
    auto displayName = passkey.metadata.string(Keys::StringKeys::displayName).value_or(*name);
    return std::make_shared<WebAuthenticationAssertionResponse>(*name, displayName, *userHandle, passkey.isSynchronizable,
                                                                passkey.group, passkey.credentialID, passkey.accessGroup);
}

void WebAuthenticationAssertionResponse::setLAContext(std::shared_ptr<JWXLocalAuthenticationContext> context) {
    // The response gets its copy first, because the move below empties the pointer.
    if (context && wevResponse_) wevResponse_->setLAContext(context);
    laContext_ = std::move(context);
}

}  // namespace outside::keyminder
