// How the browser reads the form and control dictionaries the AutoFill page scripts describe a
// frame's forms with: as the form and control metadata of the shared library (KRTFormMetadata.h,
// which checks every dictionary before anything reads it), a frame's whole answer at once, and
// the pieces of the conversions of KRTAutoFillJavaScriptInjectionController (rectangles, button
// types). Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

enum class KRTFormMetadataRequestType : std::int64_t {
    Normal = 0,
    PreFill = 1,
    Testing = 2,
    TextChange = 3,
    CollectMetadataFromDebugMenu = 4,
    AutomaticPasswordChange = 5,
};

// The AutoFill button a control shows, as numbers on this side.
enum class KRTAutoFillButtonType : std::int64_t { None = 0, Credentials = 1, Contacts = 2, StrongPassword = 3, CreditCard = 4, Loading = 5 };
std::optional<KRTAutoFillButtonType> KRTAutoFillButtonTypeFromString(std::string_view text);
// A page's button-type string as the number kept here; 0 (none) for any other string.
std::int64_t autoFillButtonTypeForJSValue(std::string_view text);

// A page value as form or control metadata: refused when it is no dictionary or fails the checks.
outside::Result<KRTFormControlMetadata> KRTFormControlMetadataFromValue(const outside::Value& value);
outside::Result<KRTFormMetadata> KRTFormMetadataFromValue(const outside::Value& value);
// The form as the page describes it again: its keys with "FormControls", each control's keys.
outside::Value KRTFormMetadataValue(const KRTFormMetadata& form);
// A frame's forms (an array of form dictionaries). Over KRTAutoFillMaximumFormsPerFrame, that
// many are kept: those of a fillable type or holding the focus first, then the others. A form
// that does not convert is left out (and added to `refused`), so that one malformed form does
// not cost the frame its others; only an answer that is not an array fails.
outside::Result<std::vector<KRTFormMetadata>> KRTFormMetadataListFromValue(const outside::Value& value,
                                                                         std::vector<outside::Value>* refused = nullptr);

// The rectangle a control's page rectangle becomes in the main frame's view: scaled by page
// zoom times magnification, moved by the obscured insets when the control is in the main
// frame, then widened to whole points (floor of the minimum, ceiling of the maximum).
struct KRTAutoFillViewGeometry {
    double pageZoom = 1, magnification = 1;
    double obscuredTop = 0, obscuredLeft = 0;
};
KRTAutoFillRect KRTAutoFillRectInMainFrame(KRTAutoFillRect rect, bool inMainFrame, const KRTAutoFillViewGeometry& geometry);
// The same before it is widened to whole points: scaled, and a main frame's moved by the insets
// (the arithmetic of the controller's applyBasicUITransformsToRect, which reads the view's).
KRTAutoFillRect KRTAutoFillScaledRect(KRTAutoFillRect rect, bool inMainFrame, const KRTAutoFillViewGeometry& geometry);
// The rectangle widened to whole points: the floor of its minimum, the ceiling of its maximum.
KRTAutoFillRect KRTAutoFillIntegralRect(KRTAutoFillRect rect);
