// What the AutoFill page scripts learned about one form of a page: its identifier within its
// document, where it sits on the page, and its controls with the kind of credit card datum
// each one asks for. Forms are ordered as a reader sees them: top to bottom, then leading to
// trailing.
//
// An immutable value shared by pointer; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

struct KRTFormControlMetadata {
    std::string controlUniqueID;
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

    // From a control dictionary of the AutoFill page scripts ("ControlUniqueID",
    // "ControlIsSecureTextField", "ControlIsAutoFilledTextField",
    // "ControlClaimsToBeNewPasswordViaAutocompleteAttribute", "ControlValue",
    // "ControlLooksLikeOneTimeCodeField"); a missing or mistyped entry reads as empty.
    static KRTFormControlMetadata initWithDictionary(const outside::Value::Dictionary& dictionary);
};

// A control's metadata as the browser completes it once the page has described the control:
// it also knows the addresses of the frame holding the control, the frames around that one and
// the main frame, in that order (empty when the control's frame was not found).
class KRTMutableFormControlMetadata : public KRTFormControlMetadata {
public:
    static KRTMutableFormControlMetadata initWithDictionary(const outside::Value::Dictionary& dictionary);
    void setAncestorFrameURLs(std::vector<std::string> ancestorFrameURLs) { ancestorFrameURLs_ = std::move(ancestorFrameURLs); }
    const std::vector<std::string>& ancestorFrameURLs() const { return ancestorFrameURLs_; }

private:
    std::vector<std::string> ancestorFrameURLs_;
};

class KRTFormMetadata;
using KRTFormMetadataPtr = std::shared_ptr<const KRTFormMetadata>;
using KRTFormMetadataComparator = std::function<KRTComparisonResult(const KRTFormMetadata&, const KRTFormMetadata&)>;

class KRTFormMetadata {
public:
    // `top` and `left`: the form's position in page coordinates (its frame's offset included).
    static KRTFormMetadataPtr make(std::int64_t uniqueID, double top, double left, std::vector<KRTFormControlMetadata> controls);
    // From a form dictionary of the AutoFill page scripts: "FormID", and each control of
    // "FormControls"; the position is the top-left corner of the rectangles of the controls
    // that have rectangle entries ("ControlRectLeft", "ControlRectTop"), 0 when none has.
    static KRTFormMetadataPtr initWithDictionary(const outside::Value::Dictionary& dictionary);

    std::int64_t uniqueID() const { return uniqueID_; }
    double top() const { return top_; }
    double left() const { return left_; }
    const std::vector<KRTFormControlMetadata>& controls() const { return controls_; }
    std::string description() const;

    // Ascending when the first form comes before the second in reading order.
    static const KRTFormMetadataComparator& visualOrderComparator();

private:
    KRTFormMetadata(std::int64_t uniqueID, double top, double left, std::vector<KRTFormControlMetadata> controls)
        : uniqueID_(uniqueID), top_(top), left_(left), controls_(std::move(controls)) {}
    std::int64_t uniqueID_;
    double top_, left_;
    std::vector<KRTFormControlMetadata> controls_;
};
