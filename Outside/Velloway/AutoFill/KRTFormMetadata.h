// What the AutoFill page scripts learned about one form of a page and its controls, made from
// the form and control dictionaries the page scripts describe them with: the form's identifier
// within its document, its type and key controls, where it sits on the page, and its controls
// with what each one is and the kind of credit card datum it asks for. Forms are ordered as a
// reader sees them: top to bottom, then leading to trailing.
//
// The dictionaries come from web pages: `initWithDictionary` checks every entry against the
// keys and types it may hold, and limits it in size, before anything reads it. A dictionary
// whose keys break the rules is refused whole; one entry too large (a string over the limit, a
// list of more entries than the limit) is left out or cut, and the rest kept. Each object still
// holds its whole checked dictionary (`dictionary`), from which it was made. That is the safe
// form of the page's input, kept on purpose.
//
// Plain values (a form is also shared by pointer); any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"  // KRTComparisonResult

// The one credit card datum a control asks for. The raw values cross to the page scripts and
// are kept by callers as numbers: never renumber them.
enum class KRTSingleCreditCardDataType : std::int64_t {
    None = 0,
    CardholderName = 1,
    Number = 2,
    ExpirationMonth = 3,
    ExpirationYear = 4,
    // Month and year in one control ("MM/YY").
    ExpirationDate = 5,
    SecurityCode = 6,
};

inline constexpr std::string_view KRTAutoFillRecordErrorDomain = "com.zantic.Panemoor.AutoFillRecords";

// The page's keys for a form's controls and a control's rectangle.
inline constexpr std::string_view KRTFormMetadataFormControlsKey = "FormControls";
inline constexpr std::string_view KRTFormMetadataControlRectLeftKey = "ControlRectLeft";
inline constexpr std::string_view KRTFormMetadataControlRectTopKey = "ControlRectTop";
inline constexpr std::string_view KRTFormMetadataControlRectWidthKey = "ControlRectWidth";
inline constexpr std::string_view KRTFormMetadataControlRectHeightKey = "ControlRectHeight";

// Limits on what a page may send: far above any real form.
inline constexpr std::size_t KRTAutoFillMaximumControlsPerForm = 1000;
inline constexpr std::size_t KRTAutoFillMaximumFormsPerFrame = 200;
inline constexpr std::size_t KRTAutoFillMaximumStringLength = 64 * 1024;

enum class KRTAutoFillFormType : std::int64_t {
    Undetermined = 0,
    AutoFillableStandard = 1,
    NonAutoFillable = 2,
    AutoFillableLogin = 3,
    NewAccount = 4,
    ChangePassword = 5,
};

struct KRTAutoFillRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const KRTAutoFillRect&, const KRTAutoFillRect&) = default;
};

class KRTFormControlMetadata {
public:
    KRTFormControlMetadata() = default;
    KRTFormControlMetadata(std::string controlUniqueID, KRTSingleCreditCardDataType creditCardDataType = KRTSingleCreditCardDataType::None,
                           bool isSecureTextField = false, bool isAutoFilledTextField = false, bool isNewPasswordField = false, std::string value = {})
        : controlUniqueID(std::move(controlUniqueID)), creditCardDataType(creditCardDataType), isSecureTextField(isSecureTextField),
          isAutoFilledTextField(isAutoFilledTextField), isNewPasswordField(isNewPasswordField), value(std::move(value)) {}

    std::string controlUniqueID;  // "ControlID-<n>"
    KRTSingleCreditCardDataType creditCardDataType = KRTSingleCreditCardDataType::None;
    // A text field whose characters are hidden (a password field).
    bool isSecureTextField = false;
    // A text field AutoFill has filled and the user has not edited since.
    bool isAutoFilledTextField = false;
    // Whether the page marks the field for a new password ("new-password").
    bool isNewPasswordField = false;
    // The field's current value; never logged.
    std::string value = {};
    // How sure AutoFill is that the control takes a one-time code; 0 when it is none.
    std::int64_t oneTimeCodeFieldClassification = 0;
    std::string tagName;
    std::string fieldName;
    std::string classification;  // empty before classification
    std::optional<std::string> passwordRules;
    std::optional<std::int64_t> maxLength;
    // When the page sent any of the rectangle entries.
    std::optional<KRTAutoFillRect> rect;
    // The AutoFill button types as numbers: 0 until the browser has converted the dictionary,
    // which writes both entries as numbers.
    std::int64_t buttonType = 0;
    std::int64_t lastButtonType = 0;
    // The whole checked dictionary, every key as the page sent it (its rectangle and button
    // types as the conversion wrote them).
    outside::Value::Dictionary dictionary;

    bool flag(std::string_view key) const;
    // The addresses of the frame holding the control, the frames around that one and the main
    // frame, in that order; set by the browser (KRTMutableFormControlMetadata), never by the
    // page. Empty for the controls of a form, and when the control's frame was not found.
    const std::vector<std::string>& ancestorFrameURLs() const { return ancestorFrameURLs_; }

    // From a control dictionary of the AutoFill page scripts ("ControlUniqueID",
    // "ControlIsSecureTextField", "ControlIsAutoFilledTextField",
    // "ControlClaimsToBeNewPasswordViaAutocompleteAttribute", "ControlValue",
    // "ControlLooksLikeOneTimeCodeField", ...), checked as above; refused without a control
    // identifier.
    static outside::Result<KRTFormControlMetadata> initWithDictionary(const outside::Value::Dictionary& dictionary);

protected:
    std::vector<std::string> ancestorFrameURLs_;
};

// A control's metadata as the browser completes it once the page has described the control:
// it also learns the addresses of the frames around it.
class KRTMutableFormControlMetadata : public KRTFormControlMetadata {
public:
    KRTMutableFormControlMetadata() = default;
    explicit KRTMutableFormControlMetadata(KRTFormControlMetadata metadata) : KRTFormControlMetadata(std::move(metadata)) {}
    static outside::Result<KRTMutableFormControlMetadata> initWithDictionary(const outside::Value::Dictionary& dictionary);
    void setAncestorFrameURLs(std::vector<std::string> ancestorFrameURLs) { ancestorFrameURLs_ = std::move(ancestorFrameURLs); }
};

class KRTFormMetadata;
using KRTFormMetadataPtr = std::shared_ptr<const KRTFormMetadata>;
using KRTFormMetadataComparator = std::function<KRTComparisonResult(const KRTFormMetadata&, const KRTFormMetadata&)>;

class KRTFormMetadata {
public:
    KRTFormMetadata() = default;
    // `top` and `left`: the form's position in page coordinates (its frame's offset included).
    static KRTFormMetadataPtr make(std::int64_t uniqueID, double top, double left, std::vector<KRTFormControlMetadata> controls);
    // From a form dictionary of the AutoFill page scripts, checked as above: "FormID" (refused
    // without one), its type and key controls, and each control of "FormControls" that is a
    // control dictionary passing its checks (the others are left out alone). The position is the
    // top-left corner of the rectangles of the controls that have rectangle entries, 0 when none has.
    static outside::Result<KRTFormMetadata> initWithDictionary(const outside::Value::Dictionary& dictionary);

    std::int64_t formID = 0;
    KRTAutoFillFormType formType = KRTAutoFillFormType::AutoFillableStandard;
    std::optional<std::string> usernameElementID;
    std::optional<std::string> passwordElementID;
    std::optional<std::string> confirmPasswordElementID;
    std::optional<std::string> oldPasswordElementID;
    bool isVisible = false;
    std::vector<KRTFormControlMetadata> controls;
    // The checked form dictionary without its controls (they are `controls`).
    outside::Value::Dictionary dictionary;

    std::int64_t uniqueID() const { return formID; }
    double top() const { return top_; }
    double left() const { return left_; }
    const KRTFormControlMetadata* control(std::string_view controlUniqueID) const;
    // The controls marked as one-time-code fields, in order.
    std::vector<const KRTFormControlMetadata*> oneTimeCodeControls() const;
    std::string description() const;

    // Ascending when the first form comes before the second in reading order.
    static const KRTFormMetadataComparator& visualOrderComparator();

private:
    double top_ = 0, left_ = 0;
};
