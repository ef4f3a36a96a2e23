#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillScriptMessage.h"

#include <array>

using namespace outside;

namespace {

Error autoFillMessageError(std::string description) {
    return Error::withDescription(std::string(KRTAutoFillRecordErrorDomain), 2, std::move(description));
}

// A refusal that names the page's value that caused it (none: null), which the log keeps private.
Error autoFillUnexpectedValueError(std::string description, const Value* value) {
    Error error = autoFillMessageError(std::move(description));
    error.userInfo[std::string(KRTAutoFillScriptMessageUnexpectedValueKey)] = value ? *value : Value();
    return error;
}

// Rough size of a value as JSON text, stopping once past the limit.
std::size_t autoFillMessageSize(const Value& value, std::size_t limit, int depth = 0) {
    if (depth > 32) return limit + 1;
    std::size_t size = 8;
    if (const std::string* s = value.asString()) return size + s->size();
    if (const Value::Array* a = value.asArray()) {
        for (const Value& v : *a) {
            size += autoFillMessageSize(v, limit, depth + 1);
            if (size > limit) return size;
        }
    }
    if (const Value::Dictionary* d = value.asDictionary()) {
        for (const auto& [k, v] : *d) {
            size += k.size() + autoFillMessageSize(v, limit, depth + 1);
            if (size > limit) return size;
        }
    }
    return size;
}

struct AutoFillMessageName {
    std::string_view name;
    KRTAutoFillScriptMessageKind kind;
    const char* controlKey;  // where the control record travels, if any
    bool formRecord;
    // The form and control are handed on as the page sent them, for the conversion to check.
    bool convertedLater;
};

constexpr std::array<AutoFillMessageName, 11> kAutoFillMessageNames = {{
    {"loadMainScriptRequest", KRTAutoFillScriptMessageKind::LoadMainScriptRequest, nullptr, false, false},
    {"elementFocused", KRTAutoFillScriptMessageKind::ElementFocused, "focusedElementMetadata", true, true},
    {"elementBlurred", KRTAutoFillScriptMessageKind::ElementBlurred, "focusedElementMetadata", true, true},
    {"elementInput", KRTAutoFillScriptMessageKind::ElementInput, "focusedElementMetadata", true, true},
    {"observedActionInFormTextField", KRTAutoFillScriptMessageKind::ObservedActionInFormTextField, "controlMetadata", true, true},
    {"manualAutoFillRequest", KRTAutoFillScriptMessageKind::ManualAutoFillRequest, "focusedElementMetadata", true, true},
    {"autoFilledFieldWithMetadata", KRTAutoFillScriptMessageKind::AutoFilledFieldWithMetadata, "controlMetadata", true, true},
    {"formObservedNewControlsWereAdded", KRTAutoFillScriptMessageKind::FormObservedNewControlsWereAdded, nullptr, false, false},
    {"formObservedChangeIndicatingFormSubmission", KRTAutoFillScriptMessageKind::FormObservedChangeIndicatingFormSubmission, nullptr, true, false},
    {"didAssociateFormControls", KRTAutoFillScriptMessageKind::DidAssociateFormControls, nullptr, false, false},
    {"pageHide", KRTAutoFillScriptMessageKind::PageHide, "focusedElementMetadata", false, false},
}};

}  // namespace

Result<KRTAutoFillScriptMessage> KRTAutoFillScriptMessageFromBody(const Value& body) {
    const auto unknownName = [] {
        return Error::withDescription(std::string(KRTAutoFillRecordErrorDomain), KRTAutoFillScriptMessageUnknownNameErrorCode, "unknown message");
    };
    // A body that is no dictionary, or has no name, names no handler.
    if (!body.isDictionary()) return unknownName();
    // A page can post bodies of any size: one far larger than any frame's forms is refused
    // before anything in it is read.
    if (autoFillMessageSize(body, KRTAutoFillMaximumScriptMessageBytes) > KRTAutoFillMaximumScriptMessageBytes)
        return autoFillMessageError("the message is too large");
    const Value* name = body.find("name");
    if (!name || !name->asString()) return unknownName();
    const AutoFillMessageName* entry = nullptr;
    for (const auto& candidate : kAutoFillMessageNames)
        if (candidate.name == *name->asString()) entry = &candidate;
    if (!entry) return unknownName();

    KRTAutoFillScriptMessage message{entry->kind, std::nullopt, std::nullopt, {}, std::nullopt, Value(), Value(), {}};
    if (entry->convertedLater) {
        if (const Value* form = body.find("formMetadata")) message.formValue = *form;
        if (const Value* control = body.find(entry->controlKey)) message.controlValue = *control;
    }
    // A missing or null record is none; a malformed one is none too, and said why, while the
    // rest of the message is kept.
    if (entry->controlKey && !entry->convertedLater) {
        // Only a page hide reads its control here: one that is no dictionary is skipped.
        const Value* control = body.find(entry->controlKey);
        if (control && control->isDictionary()) {
            if (auto record = KRTFormControlMetadataFromValue(*control)) {
                message.control = std::move(*record);
            } else {
                message.leftOut.push_back(record.error());
            }
        }
    }
    const bool submission = entry->kind == KRTAutoFillScriptMessageKind::FormObservedChangeIndicatingFormSubmission;
    if (entry->formRecord && !entry->convertedLater) {
        const Value* form = body.find("formMetadata");
        // A submission names the form it saw go: without one there is nothing to report.
        if (submission && (!form || !form->isDictionary())) return autoFillUnexpectedValueError("Unexpected type while creating form metadata", form);
        if (form && !form->isNull()) {
            if (!form->isDictionary()) {
                message.leftOut.push_back(autoFillUnexpectedValueError("Unexpected type while creating form metadata", form));
            } else if (auto record = KRTFormMetadataFromValue(*form)) {
                message.form = std::move(*record);
            } else {
                // A submission whose form does not convert is still heard, without its form.
                message.leftOut.push_back(record.error());
            }
        }
    }
    if (entry->kind == KRTAutoFillScriptMessageKind::ObservedActionInFormTextField) {
        const Value* action = body.find("action");
        auto number = action ? action->asInt64() : std::nullopt;
        if (!number || *number < 0 || *number > 6) return autoFillUnexpectedValueError("Unexpected action value", action);
        message.action = number;
    }
    if (submission) {
        // The controls that went with it must be listed too, even when there are none.
        const Value* removed = body.find("removedControlsMetadata");
        const Value::Array* list = removed ? removed->asArray() : nullptr;
        if (!list) return autoFillUnexpectedValueError("Unexpected type while creating form control metadata", removed);
        if (list->size() > KRTAutoFillMaximumControlsPerForm) return autoFillMessageError("too many removed controls");
        for (const Value& control : *list) {
            if (!control.isDictionary()) continue;  // only the records of the list count
            auto record = KRTFormControlMetadataFromValue(control);
            if (!record) {
                // One malformed record does not hide the submission: it is left out.
                message.leftOut.push_back(record.error());
                continue;
            }
            message.removedControls.push_back(std::move(*record));
        }
    }
    return message;
}
