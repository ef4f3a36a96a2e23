// One form of a page together with the frame that holds it, as the frame was when asked. A
// plain value; any thread.
#pragma once

#include <map>
#include <string>

#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"
#include "Outside/WebEngine/ScriptMessage.h"

class KRTAutoFillFrameAssociatedFormMetadata {
public:
    KRTAutoFillFrameAssociatedFormMetadata(outside::webengine::FrameInfo frameInfo, KRTFormMetadataPtr formMetadata)
        : frameInfo_(std::move(frameInfo)), formMetadata_(std::move(formMetadata)) {}

    const outside::webengine::FrameInfo& frameInfo() const { return frameInfo_; }
    const KRTFormMetadataPtr& formMetadata() const { return formMetadata_; }
    std::string description() const;

private:
    outside::webengine::FrameInfo frameInfo_;
    KRTFormMetadataPtr formMetadata_;  // never null
};

// The values AutoFill puts into one form: control identifier to value.
class KRTAutoFillValuesForFilling {
public:
    KRTAutoFillValuesForFilling(KRTAutoFillFrameAssociatedFormMetadata frameAssociatedFormMetadata,
                                std::map<std::string, std::string> controlIDsToValues)
        : frameAssociatedFormMetadata_(std::move(frameAssociatedFormMetadata)), controlIDsToValues_(std::move(controlIDsToValues)) {}

    const KRTAutoFillFrameAssociatedFormMetadata& frameAssociatedFormMetadata() const { return frameAssociatedFormMetadata_; }
    const std::map<std::string, std::string>& controlIDsToValues() const { return controlIDsToValues_; }

private:
    KRTAutoFillFrameAssociatedFormMetadata frameAssociatedFormMetadata_;
    std::map<std::string, std::string> controlIDsToValues_;
};
