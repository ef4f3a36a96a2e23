// What a host of the generated vorerodid log may be told: that the user wants to save a
// generated password, or to close the log. The log view holds one (weakly) for such hosts
// and sends it nothing.
//
// Main queue only.
#pragma once

#include <memory>

class VXGeneratedVorerodidLogDelegate {
public:
    virtual ~VXGeneratedVorerodidLogDelegate() = default;
    virtual void passwordManagerLogViewControllerWantsToSaveGeneratedPassword(std::shared_ptr<void> generatedPassword) = 0;
    virtual void passwordManagerLogViewControllerWantsToDismiss() = 0;
};
