#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedPassword.h"

#include <functional>

#include "Outside/Base/UUID.h"

KRTGeneratedPasswordPtr KRTGeneratedPassword::make(Fields fields) {
    if (fields.uniqueIdentifier.empty()) fields.uniqueIdentifier = outside::UUID::random().uuidString();
    return KRTGeneratedPasswordPtr(new KRTGeneratedPassword(std::move(fields)));
}

const std::string& KRTGeneratedPassword::privateBrowsingSentinel() {
    // Not a valid host name, so it never collides with a real site.
    static const std::string sentinel = "(private browsing)";
    return sentinel;
}

bool KRTGeneratedPassword::isEqual(const KRTGeneratedPassword& other) const {
    const Fields& a = fields_;
    const Fields& b = other.fields_;
    return a.uniqueIdentifier == b.uniqueIdentifier && a.protectionSpace == b.protectionSpace && a.password == b.password &&
           a.generationDate == b.generationDate && a.serviceIdentifierType == b.serviceIdentifierType &&
           a.displayName == b.displayName && a.wasGeneratedInPrivateBrowsingSession == b.wasGeneratedInPrivateBrowsingSession;
}

std::size_t KRTGeneratedPassword::hash() const {
    // The identifier tells records apart; equal records have equal identifiers.
    return std::hash<std::string>{}(fields_.uniqueIdentifier);
}
