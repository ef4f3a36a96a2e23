// What a delayed save of one extension's permissions is about: the extension and whether the
// change came from another process (then the file already holds it and it is only announced).
// Two values are the same save when they name the same data object with the same flag, so a
// newer save replaces a pending equal one.
#pragma once

#include <memory>
#include <utility>

class KRTWebExtensionData;

class KRTSavePermissionsToStorageInformation {
public:
    KRTSavePermissionsToStorageInformation(std::shared_ptr<KRTWebExtensionData> webExtension, bool permissionsWereUpdatedDueToAnExternalChange)
        : webExtension_(std::move(webExtension)), external_(permissionsWereUpdatedDueToAnExternalChange) {}

    const std::shared_ptr<KRTWebExtensionData>& webExtension() const { return webExtension_; }
    bool permissionsWereUpdatedDueToAnExternalChange() const { return external_; }

    bool operator==(const KRTSavePermissionsToStorageInformation& other) const {
        return this == &other || (external_ == other.external_ && webExtension_ == other.webExtension_);
    }

private:
    std::shared_ptr<KRTWebExtensionData> webExtension_;
    bool external_;
};
