// Setting up a verification code: from the setup key (or the otpauth link) the user types or
// pastes, from an image file of the site's QR code, or from the clipboard (the link or the
// key a site offers to copy). The QR code is read off the main queue; the sheet stays usable
// meanwhile. A code that cannot be made says why: a migration link (a list of codes from
// another app, imported elsewhere), a setup key that is not one, or an image without a usable
// QR code (the sheet says so and stays open for another try).
//
//   form = setUpVerificationCodeAlert(form, isPresentedBinding, VXSetUpVerificationCodeAlertPurpose::general(),
//                                     [](const VXSetUpVerificationCodeResult& result) { ... });
//
// The image file comes from the chooser in the environment (VXQRCodeImageFileChooserKey); the
// app gives a file dialog, tests a file of their own; without one the button is hidden. The
// clipboard is read through VXClipboardReaderKey (the desktop's text and picture); without a
// reader, what this app itself copied is pasted.
// Main queue only. A setup key is a secret: it is never logged.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/UI/UI.h"

struct VXSetUpVerificationCodeAlertError {
    enum class Kind { isOtpauthMigrationURL, canceled, invalidSetupKey, invalidQRCodeImage };
    Kind kind = Kind::canceled;
    std::string migrationURL;  // the link, for isOtpauthMigrationURL
    // For invalidQRCodeImage: why the image could not be read at all (localized, shown as the
    // image alert's message); empty when it was read but holds no usable code.
    std::string imageProblem;
    friend bool operator==(const VXSetUpVerificationCodeAlertError&, const VXSetUpVerificationCodeAlertError&) = default;
};

// For whom the code is: one account, or one still to be chosen (or made).
struct VXSetUpVerificationCodeAlertPurpose {
    std::optional<VXAccount> account;
    static VXSetUpVerificationCodeAlertPurpose general() { return {}; }
    static VXSetUpVerificationCodeAlertPurpose forAccount(VXAccount account) { return {std::move(account)}; }
};

using VXSetUpVerificationCodeResult = std::variant<KRTTOTPGenerator, VXSetUpVerificationCodeAlertError>;

// Asks the user for an image file; answers once, on the main queue, with none on a cancel.
using VXQRCodeImageFileChooser = std::function<void(std::function<void(std::optional<std::filesystem::path>)> chosen)>;
inline const outside::ui::EnvironmentKey<VXQRCodeImageFileChooser> VXQRCodeImageFileChooserKey{"qrCodeImageFileChooser", nullptr};

// What the desktop's clipboard holds: its text, and a picture (encoded, PNG or the like).
struct VXClipboardContents {
    std::optional<std::string> text;
    std::optional<outside::Data> image;
};
using VXClipboardReader = std::function<VXClipboardContents()>;
inline const outside::ui::EnvironmentKey<VXClipboardReader> VXClipboardReaderKey{"clipboardReader", nullptr};

struct VXSetUpVerificationCode {
    // A typed or pasted setup key or otpauth link.
    static VXSetUpVerificationCodeResult fromSetupKey(std::string_view text);
    // The code of the first QR code message that is an otpauth link, else the first migration
    // link's reason, else invalidQRCodeImage (a bare key in a picture sets up nothing).
    static VXSetUpVerificationCodeResult fromQRCodeMessages(const std::vector<std::string>& messages);
    // Reads the image's QR codes (blocking: call it off the main queue). A file that cannot be
    // read or decoded is logged with its cause (never its name) and keeps the cause.
    static VXSetUpVerificationCodeResult fromQRCodeImageFile(const std::filesystem::path& file);
    // The same for an encoded picture (a copied screenshot of the code).
    static VXSetUpVerificationCodeResult fromQRCodeImageData(const outside::Data& encoded);
    // The file name patterns an image chooser offers, in this order: JPEG, PNG, TIFF, GIF, BMP,
    // HEIF, HEIC, WebP, each only where this build's image codecs read it.
    static std::vector<std::string> imageFilePatterns();
};

// `content` presenting the set-up sheet while `isPresented` is true. `onDismiss` hears once per
// presentation: the code, or why there is none (canceled when the user gave up).
outside::ui::Element setUpVerificationCodeAlert(outside::ui::Element content, outside::ui::Binding<bool> isPresented,
                                                VXSetUpVerificationCodeAlertPurpose purpose,
                                                std::function<void(const VXSetUpVerificationCodeResult&)> onDismiss);
