#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace {

const outside::Value* entry(const outside::Value::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

bool flag(const outside::Value::Dictionary& dictionary, const char* key) {
    const outside::Value* value = entry(dictionary, key);
    return value && value->asBool().value_or(false);
}

std::string text(const outside::Value::Dictionary& dictionary, const char* key) {
    const outside::Value* value = entry(dictionary, key);
    return value && value->asString() ? *value->asString() : std::string();
}

}  // namespace

KRTFormControlMetadata KRTFormControlMetadata::initWithDictionary(const outside::Value::Dictionary& dictionary) {
    KRTFormControlMetadata metadata;
    metadata.controlUniqueID = text(dictionary, "ControlUniqueID");
    metadata.isSecureTextField = flag(dictionary, "ControlIsSecureTextField");
    metadata.isAutoFilledTextField = flag(dictionary, "ControlIsAutoFilledTextField");
    metadata.isNewPasswordField = flag(dictionary, "ControlClaimsToBeNewPasswordViaAutocompleteAttribute");
    metadata.value = text(dictionary, "ControlValue");
    metadata.oneTimeCodeFieldClassification = flag(dictionary, "ControlLooksLikeOneTimeCodeField") ? 1 : 0;
    return metadata;
}

KRTMutableFormControlMetadata KRTMutableFormControlMetadata::initWithDictionary(const outside::Value::Dictionary& dictionary) {
    KRTMutableFormControlMetadata metadata;
    static_cast<KRTFormControlMetadata&>(metadata) = KRTFormControlMetadata::initWithDictionary(dictionary);
    return metadata;
}

KRTFormMetadataPtr KRTFormMetadata::initWithDictionary(const outside::Value::Dictionary& dictionary) {
    std::optional<double> top, left;
    std::vector<KRTFormControlMetadata> controls;
    const outside::Value* list = entry(dictionary, "FormControls");
    if (list && list->asArray())
        for (const outside::Value& control : *list->asArray()) {
            const outside::Value::Dictionary* fields = control.asDictionary();
            if (!fields) continue;
            const char* const rectKeys[] = {"ControlRectLeft", "ControlRectTop", "ControlRectWidth", "ControlRectHeight"};
            if (std::any_of(std::begin(rectKeys), std::end(rectKeys), [&](const char* key) { return fields->contains(key); })) {
                const auto number = [&](const char* key) {
                    const outside::Value* value = entry(*fields, key);
                    return value ? value->asDouble().value_or(0) : 0.0;
                };
                top = std::min(top.value_or(number("ControlRectTop")), number("ControlRectTop"));
                left = std::min(left.value_or(number("ControlRectLeft")), number("ControlRectLeft"));
            }
            controls.push_back(KRTFormControlMetadata::initWithDictionary(*fields));
        }
    const outside::Value* id = entry(dictionary, "FormID");
    return make(id ? id->asInt64().value_or(0) : 0, top.value_or(0), left.value_or(0), std::move(controls));
}

KRTFormMetadataPtr KRTFormMetadata::make(std::int64_t uniqueID, double top, double left, std::vector<KRTFormControlMetadata> controls) {
    return KRTFormMetadataPtr(new KRTFormMetadata(uniqueID, top, left, std::move(controls)));
}

std::string KRTFormMetadata::description() const {
    std::ostringstream text;
    text << "<KRTFormMetadata; uniqueID = " << uniqueID_ << "; position = (" << left_ << ", " << top_ << "); controls = " << controls_.size() << ">";
    return text.str();
}

const KRTFormMetadataComparator& KRTFormMetadata::visualOrderComparator() {
    static const KRTFormMetadataComparator comparator = [](const KRTFormMetadata& a, const KRTFormMetadata& b) {
        if (a.top_ != b.top_) return a.top_ < b.top_ ? KRTComparisonResult::Ascending : KRTComparisonResult::Descending;
        if (a.left_ != b.left_) return a.left_ < b.left_ ? KRTComparisonResult::Ascending : KRTComparisonResult::Descending;
        return KRTComparisonResult::Same;
    };
    return comparator;
}
