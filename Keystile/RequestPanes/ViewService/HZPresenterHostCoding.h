// The wire form of what the authentication agent sends the view service over the presenter
// connection: the presentation context and its login choices, as plain dictionaries. The
// agent encodes, the service decodes; a value that does not read as what it should be is
// refused whole.
//
// What travels: every plain field of the context and of the login choices the sheet tells
// apart (passwords, passkeys, security keys, a nearby device's link, provider extensions, the
// vendor's account and passkey account registrations). The nested option objects (test
// options, a provider's passkey options, a registration's creation options and its contact
// lookup) stay with the agent, which performs the request with them; a choice of another
// class travels as its kind alone.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"

namespace HZPresenterHostCoding {

outside::Value encodeLoginChoice(const JWXLoginChoice& choice);
// Nothing when the value is not a login choice.
JWXLoginChoicePtr decodeLoginChoice(const outside::Value& value);
outside::Value encodeLoginChoices(const std::vector<JWXLoginChoicePtr>& choices);
std::optional<std::vector<JWXLoginChoicePtr>> decodeLoginChoices(const outside::Value& value);

outside::Value encodePresentationContext(const JWXAuthorizationPresentationContext& context);
std::optional<JWXAuthorizationPresentationContext> decodePresentationContext(const outside::Value& value);

}  // namespace HZPresenterHostCoding
