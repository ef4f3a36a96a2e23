#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

using namespace outside;

namespace {

enum class RecordKeyKind { String, NullableString, Integer, Number, Bool, Array, Dictionary, NullableDictionary, Any };

// The keys a record may hold and what each must be. Keys outside the table are dropped: the
// browser reads nothing it does not know.
const std::map<std::string, RecordKeyKind, std::less<>>& autoFillRecordControlKeys() {
    using K = RecordKeyKind;
    static const std::map<std::string, RecordKeyKind, std::less<>> keys = {
        {"ControlTagName", K::String}, {"ControlFieldName", K::String}, {"ControlUniqueID", K::String},
        {"ControlFieldClass", K::String}, {"ControlFieldID", K::String}, {"ControlValue", K::String},
        {"ControlAssociatedUsername", K::String}, {"ControlPasswordRules", K::String}, {"ControlPlaceholder", K::String},
        {"ControlType", K::String}, {"AddressBookLabel", K::NullableString}, {"ControlClassification", K::String},
        {"MaskedEmailAddressForOneTimeCode", K::String}, {"MaskedPhoneNumberForOneTimeCode", K::String},
        {"ControlAutoFillButtonType", K::Any}, {"ControlLastAutoFillButtonType", K::Any},
        {"ControlRequiredFormatForDateTimeInput", K::String}, {"ControlNextFieldUniqueID", K::String},
        {"ControlMaxLength", K::Integer}, {"ControlMinLength", K::Integer}, {"ControlSize", K::Integer},
        {"ProvenanceOfOneTimeCode", K::Integer}, {"ControlContinuationID", K::Integer}, {"ControlContinuationIndex", K::Integer},
        {"SelectionStart", K::Any}, {"SelectionLength", K::Any},
        {"ControlRectLeft", K::Number}, {"ControlRectTop", K::Number}, {"ControlRectWidth", K::Number}, {"ControlRectHeight", K::Number},
        {"IsVisible", K::Bool}, {"DisallowsAutocomplete", K::Bool}, {"OneTimeCodeIsEligibleForAutomaticLogin", K::Bool},
        {"WOULD_NORMALLY_NOT_BE_SENT_TO_UI_PROCESS", K::Bool},
        {"AutocompleteTokens", K::Array}, {"SelectElementInfo", K::Array}, {"ControlOrderedParts", K::Array},
        {"ControlClassificationHints", K::Array}, {"RadioButtonInfo", K::Dictionary}, {"ControlNodePath", K::Any},
        {"AddressBookValueSpecifier", K::NullableDictionary}, {"ControlJSHandle", K::Any},
    };
    return keys;
}

const std::map<std::string, RecordKeyKind, std::less<>>& autoFillRecordFormKeys() {
    using K = RecordKeyKind;
    static const std::map<std::string, RecordKeyKind, std::less<>> keys = {
        {"FormID", K::Integer}, {"ContainsActiveElement", K::Bool}, {"AutoFillFormType", K::Integer},
        {"AutoFillFormTypeConfidence", K::Integer}, {"UsernameElementUniqueID", K::String}, {"PasswordElementUniqueID", K::String},
        {"ConfirmPasswordElementUniqueID", K::String}, {"OldPasswordElementUniqueID", K::String}, {"UsesGeneratedPassword", K::Bool},
        {"FirstCreditCardCardholderFieldOrCreditCardNumberFieldUniqueID", K::String}, {"IsVisible", K::Bool},
        {"TextSample", K::String}, {"RequestType", K::Integer}, {"DisallowsAutocomplete", K::Bool}, {"FormIsSearchForm", K::Bool},
        {"Annotations", K::Dictionary}, {"FormUsesRelAsync", K::Bool}, {"FormAction", K::String},
        {"LogicalFormElementSelector", K::String}, {"FormIsBestForPageLevelAutoFill", K::Bool},
        {"FormIsBestForStreamlinedLogin", K::Bool}, {"FormIsEligibleForAutomaticLogin", K::Bool},
        {"FormIsCandidateForAdditionalClassifications", K::Bool}, {"PasswordRules", K::NullableDictionary},
        {"PasswordRequirements", K::NullableDictionary},
    };
    return keys;
}

Error autoFillRecordError(std::string description) {
    return Error::withDescription(std::string(KRTAutoFillRecordErrorDomain), 1, std::move(description));
}

bool autoFillRecordIsFlagKey(std::string_view key) {
    return key.starts_with("ControlIs") || key.starts_with("ControlLooksLike") || key.starts_with("ControlClaims");
}

bool autoFillRecordValueFits(const Value& value, RecordKeyKind kind) {
    switch (kind) {
    case RecordKeyKind::String: return value.isString();
    case RecordKeyKind::NullableString: return value.isString() || value.isNull();
    case RecordKeyKind::Integer: return value.isInteger() || (value.isNumber() && std::floor(*value.asDouble()) == *value.asDouble());
    case RecordKeyKind::Number: return value.isNumber() && std::isfinite(*value.asDouble());
    case RecordKeyKind::Bool: return value.isBool();
    case RecordKeyKind::Array: return value.isArray();
    case RecordKeyKind::Dictionary: return value.isDictionary();
    case RecordKeyKind::NullableDictionary: return value.isDictionary() || value.isNull();
    case RecordKeyKind::Any: return true;
    }
    return false;
}

// Strings anywhere inside a value stay under the limit, and so do lists.
bool autoFillRecordStringsFit(const Value& value, int depth = 0) {
    if (depth > 16) return false;
    if (const std::string* s = value.asString()) return s->size() <= KRTAutoFillMaximumStringLength;
    if (const Value::Array* a = value.asArray()) {
        if (a->size() > KRTAutoFillMaximumControlsPerForm) return false;
        for (const Value& v : *a)
            if (!autoFillRecordStringsFit(v, depth + 1)) return false;
    }
    if (const Value::Dictionary* d = value.asDictionary()) {
        for (const auto& [k, v] : *d)
            if (k.size() > 256 || !autoFillRecordStringsFit(v, depth + 1)) return false;
    }
    return true;
}

// What of one key's value is kept. Its size never refuses a record: one long text area or a
// select of many options must not cost the page its sign-in form. A string over the limit is
// left out; a list keeps its first entries up to the limit, and a dictionary its entries,
// without those that do not fit whole (so no entry is kept in part).
std::optional<Value> autoFillRecordBounded(const Value& value) {
    if (const Value::Array* a = value.asArray()) {
        Value::Array kept;
        for (const Value& v : *a) {
            if (kept.size() == KRTAutoFillMaximumControlsPerForm) break;
            if (autoFillRecordStringsFit(v, 1)) kept.push_back(v);
        }
        return Value(std::move(kept));
    }
    if (const Value::Dictionary* d = value.asDictionary()) {
        Value::Dictionary kept;
        for (const auto& [k, v] : *d)
            if (k.size() <= 256 && autoFillRecordStringsFit(v, 1)) kept[k] = v;
        return Value(std::move(kept));
    }
    if (!autoFillRecordStringsFit(value)) return std::nullopt;
    return value;
}

Result<Value::Dictionary> autoFillRecordChecked(const Value::Dictionary& dictionary, const std::map<std::string, RecordKeyKind, std::less<>>& keys,
                                                std::string_view what) {
    Value::Dictionary checked;
    for (const auto& [key, entry] : dictionary) {
        if (key == "FormControls") continue;
        auto known = keys.find(key);
        RecordKeyKind kind;
        if (known != keys.end()) kind = known->second;
        else if (autoFillRecordIsFlagKey(key)) kind = RecordKeyKind::Bool;
        else continue;
        if (!autoFillRecordValueFits(entry, kind)) return autoFillRecordError(std::string(what) + ": " + key + " has the wrong type");
        if (auto bounded = autoFillRecordBounded(entry)) checked[key] = std::move(*bounded);
    }
    return checked;
}

std::optional<std::string> autoFillRecordString(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(std::string(key));
    if (it == d.end() || !it->second.asString()) return std::nullopt;
    return *it->second.asString();
}

const char* const kRectKeys[] = {"ControlRectLeft", "ControlRectTop", "ControlRectWidth", "ControlRectHeight"};
bool flagEntry(const Value::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->second.asBool().value_or(false);
}

// A button type the browser has written as a number; 0 while it is the page's string.
std::int64_t buttonTypeEntry(const Value::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->second.isInteger() ? it->second.asInt64().value_or(0) : 0;
}

double numberEntry(const Value::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? 0.0 : it->second.asDouble().value_or(0);
}

}  // namespace

bool KRTFormControlMetadata::flag(std::string_view key) const {
    auto it = dictionary.find(std::string(key));
    return it != dictionary.end() && it->second.asBool().value_or(false);
}

Result<KRTFormControlMetadata> KRTFormControlMetadata::initWithDictionary(const Value::Dictionary& dictionary) {
    auto checked = autoFillRecordChecked(dictionary, autoFillRecordControlKeys(), "form control metadata");
    if (!checked) return checked.error();
    KRTFormControlMetadata metadata;
    auto id = autoFillRecordString(*checked, "ControlUniqueID");
    if (!id || !id->starts_with("ControlID-")) return autoFillRecordError("form control metadata without a control identifier");
    metadata.controlUniqueID = *id;
    metadata.isSecureTextField = flagEntry(*checked, "ControlIsSecureTextField");
    metadata.isAutoFilledTextField = flagEntry(*checked, "ControlIsAutoFilledTextField");
    metadata.isNewPasswordField = flagEntry(*checked, "ControlClaimsToBeNewPasswordViaAutocompleteAttribute");
    metadata.oneTimeCodeFieldClassification = flagEntry(*checked, "ControlLooksLikeOneTimeCodeField") ? 1 : 0;
    metadata.tagName = autoFillRecordString(*checked, "ControlTagName").value_or("");
    metadata.fieldName = autoFillRecordString(*checked, "ControlFieldName").value_or("");
    metadata.value = autoFillRecordString(*checked, "ControlValue").value_or("");
    metadata.classification = autoFillRecordString(*checked, "ControlClassification").value_or("");
    metadata.passwordRules = autoFillRecordString(*checked, "ControlPasswordRules");
    if (auto it = checked->find("ControlMaxLength"); it != checked->end()) metadata.maxLength = it->second.asInt64();
    // The control has a rectangle when the page sent any of its entries.
    if (std::any_of(std::begin(kRectKeys), std::end(kRectKeys), [&](const char* key) { return checked->contains(key); }))
        metadata.rect = KRTAutoFillRect{numberEntry(*checked, kRectKeys[0]), numberEntry(*checked, kRectKeys[1]),
                                        numberEntry(*checked, kRectKeys[2]), numberEntry(*checked, kRectKeys[3])};
    metadata.buttonType = buttonTypeEntry(*checked, "ControlAutoFillButtonType");
    metadata.lastButtonType = buttonTypeEntry(*checked, "ControlLastAutoFillButtonType");
    metadata.dictionary = std::move(*checked);
    return metadata;
}

Result<KRTMutableFormControlMetadata> KRTMutableFormControlMetadata::initWithDictionary(const Value::Dictionary& dictionary) {
    auto metadata = KRTFormControlMetadata::initWithDictionary(dictionary);
    if (!metadata) return metadata.error();
    return KRTMutableFormControlMetadata(std::move(*metadata));
}

Result<KRTFormMetadata> KRTFormMetadata::initWithDictionary(const Value::Dictionary& dictionary) {
    auto checked = autoFillRecordChecked(dictionary, autoFillRecordFormKeys(), "form metadata");
    if (!checked) return checked.error();
    KRTFormMetadata form;
    auto it = checked->find("FormID");
    if (it == checked->end()) return autoFillRecordError("form metadata without a form identifier");
    form.formID = *it->second.asInt64();
    if (auto type = checked->find("AutoFillFormType"); type != checked->end()) {
        std::int64_t raw = *type->second.asInt64();
        if (raw < 0 || raw > 5) return autoFillRecordError("form metadata with an unknown form type");
        form.formType = static_cast<KRTAutoFillFormType>(raw);
    }
    form.usernameElementID = autoFillRecordString(*checked, "UsernameElementUniqueID");
    form.passwordElementID = autoFillRecordString(*checked, "PasswordElementUniqueID");
    form.confirmPasswordElementID = autoFillRecordString(*checked, "ConfirmPasswordElementUniqueID");
    form.oldPasswordElementID = autoFillRecordString(*checked, "OldPasswordElementUniqueID");
    if (auto visible = checked->find("IsVisible"); visible != checked->end()) form.isVisible = *visible->second.asBool();
    // The form keeps only the entries of its controls list that are control dictionaries passing
    // their checks: a list that is not one gives a form without controls. An entry of the wrong
    // shape is left out alone, so that one bad entry does not cost the page the rest of its form.
    std::optional<double> top, left;
    if (auto controls = dictionary.find(std::string(KRTFormMetadataFormControlsKey)); controls != dictionary.end() && controls->second.asArray()) {
        const Value::Array& array = *controls->second.asArray();
        // The one refusal by size, the safe form for what a page sends: no form a person fills
        // has a thousand controls, and each control costs a rectangle read of the engine, so a
        // page listing more is refused whole rather than being let keep the browser busy.
        if (array.size() > KRTAutoFillMaximumControlsPerForm) return autoFillRecordError("form metadata with too many controls");
        for (const Value& entry : array) {
            const Value::Dictionary* fields = entry.asDictionary();
            if (!fields) continue;
            auto control = KRTFormControlMetadata::initWithDictionary(*fields);
            if (!control) continue;
            if (control->rect) {
                top = std::min(top.value_or(control->rect->y), control->rect->y);
                left = std::min(left.value_or(control->rect->x), control->rect->x);
            }
            form.controls.push_back(std::move(*control));
        }
    }
    form.top_ = top.value_or(0);
    form.left_ = left.value_or(0);
    form.dictionary = std::move(*checked);
    return form;
}

KRTFormMetadataPtr KRTFormMetadata::make(std::int64_t uniqueID, double top, double left, std::vector<KRTFormControlMetadata> controls) {
    auto form = std::make_shared<KRTFormMetadata>();
    form->formID = uniqueID;
    form->top_ = top;
    form->left_ = left;
    form->controls = std::move(controls);
    return form;
}

const KRTFormControlMetadata* KRTFormMetadata::control(std::string_view controlUniqueID) const {
    for (const auto& c : controls)
        if (c.controlUniqueID == controlUniqueID) return &c;
    return nullptr;
}

std::vector<const KRTFormControlMetadata*> KRTFormMetadata::oneTimeCodeControls() const {
    std::vector<const KRTFormControlMetadata*> out;
    for (const auto& c : controls)
        if (c.flag("ControlLooksLikeOneTimeCodeField")) out.push_back(&c);
    return out;
}

std::string KRTFormMetadata::description() const {
    std::ostringstream text;
    text << "<KRTFormMetadata; uniqueID = " << formID << "; position = (" << left_ << ", " << top_ << "); controls = " << controls.size() << ">";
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
