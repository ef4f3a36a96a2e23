#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillRecords.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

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

Result<Value::Dictionary> autoFillRecordChecked(const Value& value, const std::map<std::string, RecordKeyKind, std::less<>>& keys,
                                                std::string_view what) {
    const Value::Dictionary* dictionary = value.asDictionary();
    if (!dictionary) return autoFillRecordError("Unexpected type while creating " + std::string(what));
    Value::Dictionary checked;
    for (const auto& [key, entry] : *dictionary) {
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

std::int64_t autoFillRecordButtonType(const Value::Dictionary& d, std::string_view key) {
    auto text = autoFillRecordString(d, key);
    return text ? autoFillButtonTypeForJSValue(*text) : 0;
}

const char* const kRectKeys[] = {"ControlRectLeft", "ControlRectTop", "ControlRectWidth", "ControlRectHeight"};

}  // namespace

KRTAutoFillRect controlRectFromFormControlMetadataDictionary(const Value::Dictionary& control) {
    double rect[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        if (auto it = control.find(kRectKeys[i]); it != control.end()) rect[i] = it->second.asDouble().value_or(0);
    return {rect[0], rect[1], rect[2], rect[3]};
}

void populateFormControlMetadataDictionary(Value::Dictionary& control, KRTAutoFillRect rect) {
    const double values[] = {rect.x, rect.y, rect.width, rect.height};
    for (int i = 0; i < 4; ++i) control[kRectKeys[i]] = Value(values[i]);
}

void replaceAutoFillButtonTypeStringsWithEnumValues(Value::Dictionary& control) {
    for (const char* key : {"ControlAutoFillButtonType", "ControlLastAutoFillButtonType"}) control[key] = Value(autoFillRecordButtonType(control, key));
}

std::optional<KRTAutoFillButtonType> KRTAutoFillButtonTypeFromString(std::string_view text) {
    static const std::pair<std::string_view, KRTAutoFillButtonType> names[] = {
        {"none", KRTAutoFillButtonType::None}, {"credentials", KRTAutoFillButtonType::Credentials},
        {"contacts", KRTAutoFillButtonType::Contacts}, {"strong-password", KRTAutoFillButtonType::StrongPassword},
        {"credit-card", KRTAutoFillButtonType::CreditCard}, {"loading", KRTAutoFillButtonType::Loading}};
    for (const auto& [name, type] : names)
        if (name == text) return type;
    return std::nullopt;
}

std::int64_t autoFillButtonTypeForJSValue(std::string_view text) {
    const auto type = KRTAutoFillButtonTypeFromString(text);
    return static_cast<std::int64_t>(type.value_or(KRTAutoFillButtonType::None));
}

bool KRTAutoFillControlRecord::flag(std::string_view key) const {
    auto it = dictionary.find(std::string(key));
    return it != dictionary.end() && it->second.asBool().value_or(false);
}

const KRTAutoFillControlRecord* KRTAutoFillFormRecord::control(std::string_view uniqueID) const {
    for (const auto& c : controls)
        if (c.uniqueID == uniqueID) return &c;
    return nullptr;
}

std::vector<const KRTAutoFillControlRecord*> KRTAutoFillFormRecord::oneTimeCodeControls() const {
    std::vector<const KRTAutoFillControlRecord*> out;
    for (const auto& c : controls)
        if (c.flag("ControlLooksLikeOneTimeCodeField")) out.push_back(&c);
    return out;
}

Result<KRTAutoFillControlRecord> KRTAutoFillControlRecordFromValue(const Value& value) {
    auto checked = autoFillRecordChecked(value, autoFillRecordControlKeys(), "form control metadata");
    if (!checked) return checked.error();
    KRTAutoFillControlRecord record;
    auto id = autoFillRecordString(*checked, "ControlUniqueID");
    if (!id || !id->starts_with("ControlID-")) return autoFillRecordError("form control metadata without a control identifier");
    record.uniqueID = *id;
    record.tagName = autoFillRecordString(*checked, "ControlTagName").value_or("");
    record.fieldName = autoFillRecordString(*checked, "ControlFieldName").value_or("");
    record.value = autoFillRecordString(*checked, "ControlValue").value_or("");
    record.classification = autoFillRecordString(*checked, "ControlClassification").value_or("");
    record.passwordRules = autoFillRecordString(*checked, "ControlPasswordRules");
    if (auto it = checked->find("ControlMaxLength"); it != checked->end()) record.maxLength = it->second.asInt64();
    // The record has a rectangle when the page sent any of its entries.
    if (std::any_of(std::begin(kRectKeys), std::end(kRectKeys), [&](const char* key) { return checked->contains(key); }))
        record.rect = controlRectFromFormControlMetadataDictionary(*checked);
    record.dictionary = std::move(*checked);
    return record;
}

Result<KRTAutoFillFormRecord> KRTAutoFillFormRecordFromValue(const Value& value) {
    auto checked = autoFillRecordChecked(value, autoFillRecordFormKeys(), "form metadata");
    if (!checked) return checked.error();
    KRTAutoFillFormRecord record;
    auto it = checked->find("FormID");
    if (it == checked->end()) return autoFillRecordError("form metadata without a form identifier");
    record.formID = *it->second.asInt64();
    if (auto type = checked->find("AutoFillFormType"); type != checked->end()) {
        std::int64_t raw = *type->second.asInt64();
        if (raw < 0 || raw > 5) return autoFillRecordError("form metadata with an unknown form type");
        record.formType = static_cast<KRTAutoFillFormType>(raw);
    }
    record.usernameElementID = autoFillRecordString(*checked, "UsernameElementUniqueID");
    record.passwordElementID = autoFillRecordString(*checked, "PasswordElementUniqueID");
    record.confirmPasswordElementID = autoFillRecordString(*checked, "ConfirmPasswordElementUniqueID");
    record.oldPasswordElementID = autoFillRecordString(*checked, "OldPasswordElementUniqueID");
    if (auto visible = checked->find("IsVisible"); visible != checked->end()) record.isVisible = *visible->second.asBool();
    // The form keeps only the entries of its controls list that are control records: a list
    // that is not one gives a form without controls. An entry of the wrong shape (not a
    // dictionary, or a record that fails its checks) is left out alone, so that one bad entry
    // does not cost the page the rest of its form.
    if (const Value* controls = value.find("FormControls"); controls && controls->asArray()) {
        const Value::Array& array = *controls->asArray();
        if (array.size() > KRTAutoFillMaximumControlsPerForm) return autoFillRecordError("form metadata with too many controls");
        for (const Value& control : array) {
            auto converted = KRTAutoFillControlRecordFromValue(control);
            if (converted) record.controls.push_back(std::move(*converted));
        }
    }
    record.dictionary = std::move(*checked);
    return record;
}

Result<std::vector<KRTAutoFillFormRecord>> KRTAutoFillFormRecordsFromValue(const Value& value, std::vector<Value>* refused) {
    if (refused) refused->clear();
    const Value::Array* array = value.asArray();
    if (!array) return autoFillRecordError("Unexpected type while creating the forms of a frame");
    // A frame of more forms than the limit keeps as many: first those that could be filled or
    // hold the focus, then the others, each in page order; the kept ones stay in page order.
    std::vector<std::size_t> kept(array->size());
    std::iota(kept.begin(), kept.end(), std::size_t{0});
    if (kept.size() > KRTAutoFillMaximumFormsPerFrame) {
        const auto fillable = [&](std::size_t i) {
            const Value& form = (*array)[i];
            if (const Value* active = form.find("ContainsActiveElement"); active && active->asBool().value_or(false)) return true;
            const Value* type = form.find("AutoFillFormType");
            const auto raw = type ? type->asInt64() : std::nullopt;
            return raw && *raw != static_cast<std::int64_t>(KRTAutoFillFormType::Undetermined) &&
                   *raw != static_cast<std::int64_t>(KRTAutoFillFormType::NonAutoFillable);
        };
        std::stable_partition(kept.begin(), kept.end(), fillable);
        kept.resize(KRTAutoFillMaximumFormsPerFrame);
        std::sort(kept.begin(), kept.end());
    }
    std::vector<KRTAutoFillFormRecord> forms;
    for (std::size_t i : kept) {
        auto converted = KRTAutoFillFormRecordFromValue((*array)[i]);
        if (!converted) {
            if (refused) refused->push_back((*array)[i]);
            continue;
        }
        forms.push_back(std::move(*converted));
    }
    return forms;
}

KRTFormControlMetadata KRTFormControlMetadataFromRecord(const KRTAutoFillControlRecord& control) {
    return KRTFormControlMetadata::initWithDictionary(control.dictionary);
}

KRTFormMetadataPtr KRTFormMetadataFromRecord(const KRTAutoFillFormRecord& form) {
    return KRTFormMetadata::initWithDictionary(*KRTAutoFillFormRecordValue(form).asDictionary());
}

KRTAutoFillRect KRTAutoFillScaledRect(KRTAutoFillRect rect, bool inMainFrame, const KRTAutoFillViewGeometry& geometry) {
    const double scale = geometry.pageZoom * geometry.magnification;
    KRTAutoFillRect shown{rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
    if (inMainFrame) {
        shown.x += geometry.obscuredLeft;
        shown.y += geometry.obscuredTop;
    }
    return shown;
}

KRTAutoFillRect KRTAutoFillRectInMainFrame(KRTAutoFillRect rect, bool inMainFrame, const KRTAutoFillViewGeometry& geometry) {
    return KRTAutoFillIntegralRect(KRTAutoFillScaledRect(rect, inMainFrame, geometry));
}

KRTAutoFillRect KRTAutoFillIntegralRect(KRTAutoFillRect shown) {
    const double minX = std::floor(shown.x), minY = std::floor(shown.y);
    const double maxX = std::ceil(shown.x + shown.width), maxY = std::ceil(shown.y + shown.height);
    return {minX, minY, maxX - minX, maxY - minY};
}

Value KRTAutoFillFormRecordValue(const KRTAutoFillFormRecord& form) {
    Value::Dictionary dictionary = form.dictionary;
    Value::Array controls;
    for (const auto& control : form.controls) controls.emplace_back(control.dictionary);
    dictionary["FormControls"] = Value(std::move(controls));
    return Value(std::move(dictionary));
}
