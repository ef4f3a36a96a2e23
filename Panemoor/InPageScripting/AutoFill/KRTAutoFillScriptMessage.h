// A message the AutoFill page scripts post on the "controller" channel, checked and typed. The
// body comes from a web page: only the known names are accepted, each with the keys its kind
// carries and the types they must have; anything else is refused. The form and control of a
// focus, blur, input, manual request, filled field or field action are checked where they are
// converted (formValue, controlValue). Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillRecords.h"

enum class KRTAutoFillScriptMessageKind {
    LoadMainScriptRequest,
    ElementFocused,
    ElementBlurred,
    ElementInput,
    ObservedActionInFormTextField,
    ManualAutoFillRequest,
    AutoFilledFieldWithMetadata,
    FormObservedNewControlsWereAdded,
    FormObservedChangeIndicatingFormSubmission,
    DidAssociateFormControls,
    PageHide,
    // The page's best record for a form being submitted, carried by the engine's submit
    // notification (never a page message).
    FormSubmitted,
};

// The largest message body accepted, in bytes of its JSON text: a frame with a few hundred
// controls fits many times over.
inline constexpr std::size_t KRTAutoFillMaximumScriptMessageBytes = 512 * 1024;

struct KRTAutoFillScriptMessage {
    KRTAutoFillScriptMessageKind kind;
    std::optional<KRTFormControlMetadata> control;  // focused element or control metadata
    std::optional<KRTFormMetadata> form;
    std::vector<KRTFormControlMetadata> removedControls;
    std::optional<std::int64_t> action;  // text-field action, 0 to 6
    // The page's form and control values as sent (null where absent), for the focus, blur,
    // input, manual request, filled-field and text-field action messages: their conversion
    // checks them, so they are not read here.
    outside::Value formValue;
    outside::Value controlValue;
    // A control or form record of the message that was malformed is left out and the rest kept:
    // why, with the page's value under KRTAutoFillScriptMessageUnexpectedValueKey, for the log.
    std::vector<outside::Error> leftOut;
};

// The error code (domain KRTAutoFillRecordErrorDomain) of a body whose name is none of the
// known ones (a body that is no dictionary, or has no name, has none of them); every other
// refusal has code 2.
inline constexpr std::int64_t KRTAutoFillScriptMessageUnknownNameErrorCode = 3;

// The user information key of a refusal's offending page value (a malformed action, form or
// control list), for the log.
inline constexpr std::string_view KRTAutoFillScriptMessageUnexpectedValueKey = "unexpectedValue";

outside::Result<KRTAutoFillScriptMessage> KRTAutoFillScriptMessageFromBody(const outside::Value& body);
