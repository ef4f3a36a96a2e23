// The form and control records the AutoFill page scripts describe a frame's forms with, as
// the browser reads them. They come from web pages: every record is checked against the keys
// and types it may hold, and limited in size, before anything reads it. A record whose keys
// break the rules is refused whole; one entry too large (a string over the limit, a list of
// more entries than the limit) is left out or cut, and the rest of the record kept.
// The conversions for the browser (KRTAutoFillJavaScriptInjectionController) therefore take and
// answer these checked records where the page hands over bare dictionaries: each record still
// holds its whole dictionary (`dictionary`), which the conversions rewrite and from which the
// metadata objects are made, but no page value is read before it has been checked. That is the
// safe form of the page's input, kept on purpose.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

inline constexpr std::string_view KRTAutoFillRecordErrorDomain = "com.zantic.Panemoor.AutoFillRecords";

enum class KRTAutoFillFormType : std::int64_t {
    Undetermined = 0,
    AutoFillableStandard = 1,
    NonAutoFillable = 2,
    AutoFillableLogin = 3,
    NewAccount = 4,
    ChangePassword = 5,
};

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

// Limits on what a page may send: far above any real form.
inline constexpr std::size_t KRTAutoFillMaximumControlsPerForm = 1000;
inline constexpr std::size_t KRTAutoFillMaximumFormsPerFrame = 200;
inline constexpr std::size_t KRTAutoFillMaximumStringLength = 64 * 1024;

struct KRTAutoFillRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const KRTAutoFillRect&, const KRTAutoFillRect&) = default;
};

struct KRTAutoFillControlRecord {
    std::string uniqueID;     // "ControlID-<n>"
    std::string tagName;
    std::string fieldName;
    std::string value;
    std::string classification;  // empty before classification
    std::optional<std::string> passwordRules;
    std::optional<std::int64_t> maxLength;
    std::optional<KRTAutoFillRect> rect;
    // KRTAutoFillButtonType: 0 until the record is converted, which writes both entries of
    // the dictionary as numbers too.
    std::int64_t buttonType = 0;
    std::int64_t lastButtonType = 0;
    // The whole checked record, every key as the page sent it (its rectangle and button types
    // as the conversion wrote them).
    outside::Value::Dictionary dictionary;
    // A control converted on its own (a message's, the pair's): its metadata, made from the
    // converted dictionary, with the addresses of the frames around it (set by the browser,
    // not the page). Empty for the controls of a form.
    KRTMutableFormControlMetadata metadata;

    bool flag(std::string_view key) const;
};

struct KRTAutoFillFormRecord {
    std::int64_t formID = 0;
    KRTAutoFillFormType formType = KRTAutoFillFormType::AutoFillableStandard;
    std::optional<std::string> usernameElementID;
    std::optional<std::string> passwordElementID;
    std::optional<std::string> confirmPasswordElementID;
    std::optional<std::string> oldPasswordElementID;
    bool isVisible = false;
    std::vector<KRTAutoFillControlRecord> controls;
    outside::Value::Dictionary dictionary;

    const KRTAutoFillControlRecord* control(std::string_view uniqueID) const;
    // The controls marked as one-time-code fields, in order.
    std::vector<const KRTAutoFillControlRecord*> oneTimeCodeControls() const;
};

// Checks one record; its button types stay the page's strings until it is converted.
outside::Result<KRTAutoFillControlRecord> KRTAutoFillControlRecordFromValue(const outside::Value& value);
outside::Result<KRTAutoFillFormRecord> KRTAutoFillFormRecordFromValue(const outside::Value& value);
// The form as the page describes it again: its keys with "FormControls", each control's keys.
outside::Value KRTAutoFillFormRecordValue(const KRTAutoFillFormRecord& form);
// An array of form records (a whole frame). Over KRTAutoFillMaximumFormsPerFrame, that many
// are kept: those of a fillable type or holding the focus first, then the others. A record
// that does not convert is left out (and added to `refused`), so that one malformed form does
// not cost the frame its others; only an answer that is not an array fails.
outside::Result<std::vector<KRTAutoFillFormRecord>> KRTAutoFillFormRecordsFromValue(const outside::Value& value,
                                                                                 std::vector<outside::Value>* refused = nullptr);

// The form as the agent library's form metadata: its identifier, the top-left corner of its
// controls' rectangles (in the frame's viewport; 0 when the record has none), and each control
// with its identifier, whether it is a secure text field, AutoFilled, marked for a new password
// by its autocomplete attribute, its value (a secret: never logged or described), and its
// one-time-code classification (1 when it looks like a one-time-code field, else 0).
KRTFormControlMetadata KRTFormControlMetadataFromRecord(const KRTAutoFillControlRecord& control);
KRTFormMetadataPtr KRTFormMetadataFromRecord(const KRTAutoFillFormRecord& form);

// A control dictionary's rectangle, from its four rectangle entries (a missing one reads as 0).
KRTAutoFillRect controlRectFromFormControlMetadataDictionary(const outside::Value::Dictionary& control);
// Writes the rectangle's minimum x, minimum y, width and height into the four entries.
void populateFormControlMetadataDictionary(outside::Value::Dictionary& control, KRTAutoFillRect rect);
// Replaces both button-type entries with their numbers (0 for a missing or unknown one).
void replaceAutoFillButtonTypeStringsWithEnumValues(outside::Value::Dictionary& control);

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
