#include "Panemoor/WebViewHelpers/WebView/KRTAutoFillFrameAssociatedFormMetadata.h"


std::string KRTAutoFillFrameAssociatedFormMetadata::description() const {
    const auto& f = frameInfo_;
    std::string frame = "<FrameInfo; handle = " + f.frameID + "; url = " + (f.url.empty() ? std::string("(none)") : f.url) +
                        "; mainFrame = " + (f.isMainFrame ? "YES" : "NO") + ">";
    return "<KRTAutoFillFrameAssociatedFormMetadata; frameInfo = " + frame + "; formMetadata = " + formMetadata_->description() + ">";
}

KRTAutoFillValuesForFilling::KRTAutoFillValuesForFilling(KRTAutoFillFrameAssociatedFormMetadata frameAssociatedFormMetadata,
                                                         const std::map<std::string, std::string>& controlIDsToValues)
    : frameAssociatedFormMetadata_(std::move(frameAssociatedFormMetadata)), controlIDsToValues_(controlIDsToValues.begin(), controlIDsToValues.end()) {}

outside::Value::Dictionary KRTAutoFillValuesForFilling::controlIDsToValuesForPage() const {
    outside::Value::Dictionary values;
    for (const auto& [control, value] : controlIDsToValues_) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            values[control] = outside::Value(*text);
            continue;
        }
        outside::Value::Array synonyms;
        for (const auto& synonym : std::get<std::vector<std::string>>(value)) synonyms.emplace_back(synonym);
        values[control] = outside::Value(std::move(synonyms));
    }
    return values;
}

std::string KRTAutoFillValuesForFilling::description() const {
    std::string values = "{";
    for (const auto& [control, value] : controlIDsToValues_) {
        if (values.size() > 1) values += ", ";
        values += "\"" + control + "\": ";
        if (std::holds_alternative<std::string>(value)) {
            values += "<private>";
            continue;
        }
        const auto count = std::get<std::vector<std::string>>(value).size();
        values += "[";
        for (std::size_t i = 0; i < count; ++i) values += i ? ", <private>" : "<private>";
        values += "]";
    }
    values += "}";
    return "<KRTAutoFillValuesForFilling; frameAssociatedFormMetadata = " + frameAssociatedFormMetadata_.description() +
           "; controlIDsToValues = " + values + ">";
}
