/*
 * Turns values sent by a page into form and control metadata, and converts button types and
 * rectangles. A single value must be a dictionary before initWithDictionary gets it, and that
 * call's result is returned unchanged. The list conversion takes the same path form by form, after
 * cutting an oversized array down to the limit.
 */
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillRecords.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

using namespace outside;

// The match is exact, so "None" finds nothing. An unknown string gives no value, which differs
// from a page saying "none"; autoFillButtonTypeForJSValue folds both into 0.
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

Result<KRTFormControlMetadata> KRTFormControlMetadataFromValue(const Value& value) {
    const Value::Dictionary* dictionary = value.asDictionary();
    if (!dictionary) return Error::withDescription(std::string(KRTAutoFillRecordErrorDomain), 1, "Unexpected type while creating form control metadata");
    return KRTFormControlMetadata::initWithDictionary(*dictionary);
}

Result<KRTFormMetadata> KRTFormMetadataFromValue(const Value& value) {
    const Value::Dictionary* dictionary = value.asDictionary();
    if (!dictionary) return Error::withDescription(std::string(KRTAutoFillRecordErrorDomain), 1, "Unexpected type while creating form metadata");
    return KRTFormMetadata::initWithDictionary(*dictionary);
}

Result<std::vector<KRTFormMetadata>> KRTFormMetadataListFromValue(const Value& value, std::vector<Value>* refused) {
    // Cleared before the type check, so entries of an earlier call are gone even when this one
    // fails.
    if (refused) refused->clear();
    const Value::Array* array = value.asArray();
    if (!array) return Error::withDescription(std::string(KRTAutoFillRecordErrorDomain), 1, "Unexpected type while creating the forms of a frame");
    // A frame of more forms than the limit keeps as many: first those that could be filled or
    // hold the focus, then the others, each in page order; the kept ones stay in page order.
    std::vector<std::size_t> kept(array->size());
    std::iota(kept.begin(), kept.end(), std::size_t{0});
    // The limit counts forms before conversion: a kept form that is refused below is not replaced
    // by a dropped one, and dropped forms do not reach `refused`.
    if (kept.size() > KRTAutoFillMaximumFormsPerFrame) {
        const auto fillable = [&](std::size_t i) {
            const Value& form = (*array)[i];
            if (const Value* active = form.find("ContainsActiveElement"); active && active->asBool().value_or(false)) return true;
            const Value* type = form.find("AutoFillFormType");
            const auto raw = type ? type->asInt64() : std::nullopt;
            return raw && *raw != static_cast<std::int64_t>(KRTAutoFillFormType::Undetermined) &&
                   *raw != static_cast<std::int64_t>(KRTAutoFillFormType::NonAutoFillable);
        };
        // Indices are moved instead of forms, so page order can be restored. If the limit were 2
        // and only form 2 fillable, 0,1,2 would become 2,0,1, be cut to 2,0 and sorted to 0,2.
        std::stable_partition(kept.begin(), kept.end(), fillable);
        kept.resize(KRTAutoFillMaximumFormsPerFrame);
        std::sort(kept.begin(), kept.end());
    }
    std::vector<KRTFormMetadata> forms;
    for (std::size_t i : kept) {
        auto converted = KRTFormMetadataFromValue((*array)[i]);
        if (!converted) {
            if (refused) refused->push_back((*array)[i]);
            continue;
        }
        forms.push_back(std::move(*converted));
    }
    return forms;
}

KRTAutoFillRect KRTAutoFillScaledRect(KRTAutoFillRect rect, bool inMainFrame, const KRTAutoFillViewGeometry& geometry) {
    const double scale = geometry.pageZoom * geometry.magnification;
    KRTAutoFillRect shown{rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
    // The insets are added after scaling, so zoom does not multiply them: x 10 at zoom 1.5 and
    // magnification 2, with a left inset of 20, gives 50.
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
    // The far edge is rounded, not the width: x 10.5 and width 5.6 end at 16.1, so the result runs
    // from 10 to 17. Rounding the width alone would stop at 16 and cut the edge off.
    const double maxX = std::ceil(shown.x + shown.width), maxY = std::ceil(shown.y + shown.height);
    return {minX, minY, maxX - minX, maxY - minY};
}

Value KRTFormMetadataValue(const KRTFormMetadata& form) {
    Value::Dictionary dictionary = form.dictionary;
    Value::Array controls;
    for (const auto& control : form.controls) controls.emplace_back(control.dictionary);
    // Replaces what the form's own dictionary holds under this key, so the list follows
    // form.controls.
    dictionary[std::string(KRTFormMetadataFormControlsKey)] = Value(std::move(controls));
    return Value(std::move(dictionary));
}
