// One form of a page together with the frame that holds it, as the frame was when asked. A
// plain value; any thread.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Base/Value.h"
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

// What AutoFill puts into one control: a text, or for a select the synonyms of the option to
// choose (the page takes the option that best matches one of them).
using KRTAutoFillControlValue = std::variant<std::string, std::vector<std::string>>;

// The values AutoFill puts into one form: control identifier to value. Immutable.
class KRTAutoFillValuesForFilling {
public:
    KRTAutoFillValuesForFilling(KRTAutoFillFrameAssociatedFormMetadata frameAssociatedFormMetadata,
                                std::map<std::string, KRTAutoFillControlValue> controlIDsToValues)
        : frameAssociatedFormMetadata_(std::move(frameAssociatedFormMetadata)), controlIDsToValues_(std::move(controlIDsToValues)) {}
    // Texts only.
    KRTAutoFillValuesForFilling(KRTAutoFillFrameAssociatedFormMetadata frameAssociatedFormMetadata,
                                const std::map<std::string, std::string>& controlIDsToValues);

    const KRTAutoFillFrameAssociatedFormMetadata& frameAssociatedFormMetadata() const { return frameAssociatedFormMetadata_; }
    const std::map<std::string, KRTAutoFillControlValue>& controlIDsToValues() const { return controlIDsToValues_; }
    // The values as the page scripts' fill takes them: a text, or an array of synonyms.
    outside::Value::Dictionary controlIDsToValuesForPage() const;
    // The values themselves (card numbers, passwords) never appear: each shows as <private>,
    // a list of synonyms as a list of as many.
    std::string description() const;

private:
    KRTAutoFillFrameAssociatedFormMetadata frameAssociatedFormMetadata_;
    std::map<std::string, KRTAutoFillControlValue> controlIDsToValues_;
};
