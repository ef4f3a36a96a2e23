// The alert "Set Up Verification Code", which a view attaches to itself to let the user make a
// one-time-code generator by hand: from a setup key typed into the alert, or from an image file
// that holds the site's QR code. The outcome, a generator or why there is none, goes to the
// caller's `onDismiss`; what the caller does with it is its own business.
//
//   content = VXSetUpVerificationCodeAlertViewModifier{isPresented, VXSetUpVerificationCodeAlertPurpose::general(),
//                                                      [](const VXSetUpVerificationCodeResult& result) { ... }}
//                 .apply(content);
//
// Every button of the alert closes it. "Choose QR Code Image…" opens the image file chooser
// only once the alert has closed; the chooser is the one in the environment
// (VXQRCodeImageFileChooserKey: the app's file dialog, a test's file), and without one choosing
// ends as a chooser that failed does, with no call. An image from which no code can be made
// shows a second alert, whose "OK" reports invalidQRCodeImage. The typed key goes to the
// generator whole, as typed. The alert looks for no migration links (neither typed nor in
// images): isOtpauthMigrationURL is a kind the callers switch on for links that reach them
// otherwise, never an answer of this alert.
//
// Main queue only: the state, the calls of `onDismiss` and the image processing. A setup key
// is a secret: it is never logged.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/UI/UI.h"

struct VXSetUpVerificationCodeAlertError {
    enum class Kind { isOtpauthMigrationURL, canceled, invalidSetupKey, invalidQRCodeImage };
    Kind kind = Kind::canceled;
    std::string migrationURL;  // the link, for isOtpauthMigrationURL
    friend bool operator==(const VXSetUpVerificationCodeAlertError&, const VXSetUpVerificationCodeAlertError&) = default;
};

// For whom the code is: one account, or none in particular.
struct VXSetUpVerificationCodeAlertPurpose {
    std::optional<VXAccount> account;
    static VXSetUpVerificationCodeAlertPurpose general() { return {}; }
    static VXSetUpVerificationCodeAlertPurpose forAccount(VXAccount account) { return {std::move(account)}; }
};

using VXSetUpVerificationCodeResult = std::variant<KRTTOTPGenerator, VXSetUpVerificationCodeAlertError>;

// Asks the user for an image file; answers once, on the main queue, with none on a cancel or a
// failure.
using VXQRCodeImageFileChooser = std::function<void(std::function<void(std::optional<std::filesystem::path>)> chosen)>;
inline const outside::ui::EnvironmentKey<VXQRCodeImageFileChooser> VXQRCodeImageFileChooserKey{"qrCodeImageFileChooser", nullptr};

struct VXSetUpVerificationCodeAlertViewModifier {
    outside::ui::Binding<bool> isPresented;
    VXSetUpVerificationCodeAlertPurpose purpose;
    std::function<void(const VXSetUpVerificationCodeResult&)> onDismiss;

    // `content` with the alerts: the modifier's own view, which holds their state, stands
    // behind the content (it draws nothing), so the content stays where it was in the tree
    // and keeps its focus and state.
    outside::ui::Element apply(outside::ui::Element content) const;

    // Why no code could be made from a chosen image.
    struct OpenQRCodeImageHandlingError {
        enum class Kind { visionError, imageContainsNoResults, imageDoesNotContainOtpauthQRCode };
        Kind kind = Kind::imageContainsNoResults;
        // For visionError: the error the detection reported.
        outside::Error visionError;
        friend bool operator==(const OpenQRCodeImageHandlingError&, const OpenQRCodeImageHandlingError&) = default;
    };
    // A presentation to start once the main alert has closed.
    enum class PendingPresentation { fileImageImporter };

    // The error domain of OpenQRCodeImageHandlingError, whose codes are its kinds.
    static constexpr const char* openQRCodeImageHandlingErrorDomain = "com.zantic.Lockwell.VXSetUpVerificationCodeAlertViewModifier.OpenQRCodeImageHandlingError";
    // The domain of the errors the reading of an image reports (as the detection's errors).
    static constexpr const char* imageReadingErrorDomain = "com.zantic.Lockwell.QRCodeImageReading";

    // The generator of the first QR code of the image file whose text is a URL the generator
    // takes as an otpauth link; an OpenQRCodeImageHandlingError (as an error of its domain)
    // when there is none. Reads and scans the image where it is called: the main queue.
    static outside::Result<KRTTOTPGenerator> processImageIntoTOTPGenerator(const std::filesystem::path& file);
    // The same walk over the QR code texts a detection found, in its order.
    static outside::Result<KRTTOTPGenerator> generatorFromQRCodeMessages(const std::vector<std::string>& messages);
    // The OpenQRCodeImageHandlingError an error of its domain stands for.
    static std::optional<OpenQRCodeImageHandlingError> openQRCodeImageHandlingError(const outside::Error& error);
    // The file name patterns the image chooser offers, in this order: JPEG, PNG, TIFF, GIF,
    // BMP, HEIF, HEIC, WebP, each only where this build's image codecs read it.
    static std::vector<std::string> imageFilePatterns();

    outside::ui::Element body(outside::ui::Context& cx) const;
};
