// Told when the passkeys an application may be offered by AutoFill may have changed (an
// operation ended or new candidates arrived). Any thread; must not block.
#pragma once

#include <optional>
#include <string>

class HZPasskeyAutoFillManagerDelegate {
public:
    virtual ~HZPasskeyAutoFillManagerDelegate() = default;
    virtual void newPasskeysAvailableForApplicationIdentifier(const std::optional<std::string>& applicationIdentifier) = 0;
};
