/*
 * Turns a typed setup key or a QR code in an image file into a code generator and hands the result
 * to `onDismiss`. apply places the modifier behind the content, where body builds two alerts and
 * drives the file chooser. For an image, control passes through state: a pending presentation is
 * recorded, the first alert closes, the importer flag is set and the chooser runs. The chosen file
 * then yields either a generator or a second alert that explains the failure.
 */
#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"

#include <algorithm>
#include <fstream>

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/BarcodeDetector.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;
using CodeAlert = VXSetUpVerificationCodeAlertViewModifier;
using Error = VXSetUpVerificationCodeAlertError;
using Result = VXSetUpVerificationCodeResult;
using HandlingError = CodeAlert::OpenQRCodeImageHandlingError;

namespace {

std::string setUpCodeText(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key);
}

// The alert's message: the account's website where it has a real one the user would recognise.
std::string setUpMessage(const VXSetUpVerificationCodeAlertPurpose& purpose) {
    // Each test guards the next. If the account or a valid website is missing, no domain can be
    // shown or the formatting fails, the general text below is used, so the placeholder does not
    // reach the user.
    if (purpose.account && purpose.account->savedAccount() && purpose.account->savedAccount()->hasValidWebsite()) {
        if (auto domain = purpose.account->userVisibleDomain()) {
            auto filled = outside::formatLocalized(
                setUpCodeText("If “%@” offers a QR code, you can Control-click it and choose Set Up Verification Code.\n\nYou can "
                              "also enter a setup key manually, or choose an image of a QR code."),
                {outside::Value(*domain)});
            if (filled) return *filled;
        }
    }
    return setUpCodeText(
        "You can enter a setup key or choose an image of a QR code.\n\nIf a website offers a QR code, you can Control-click it and "
        "choose Set Up Verification Code.");
}

// The kind travels as the error's code and a reading error, if given, as its underlying error.
// openQRCodeImageHandlingError reverses this, so the two must change together.
outside::Error handlingError(HandlingError::Kind kind, std::optional<outside::Error> vision = std::nullopt) {
    outside::Error error(CodeAlert::openQRCodeImageHandlingErrorDomain, static_cast<std::int64_t>(kind));
    if (vision) error.setUnderlyingError(*vision);
    return error;
}

// Why an image could not be read, as the detection reports it: a localized text of ours, so
// that neither the file's name nor its content reaches the error.
outside::Error readingError(std::int64_t code, std::string_view cause) {
    // The callers' codes tell the causes apart: 1 for an unreadable file, 2 for an unknown format,
    // 3 for an image that is too large and 4 for one that does not decode.
    return outside::Error::withDescription(CodeAlert::imageReadingErrorDomain, code, setUpCodeText(cause));
}

// The image could not be handed to the detection at all.
outside::Error performingFailed(std::int64_t code, std::string_view cause) {
    const outside::Error error = readingError(code, cause);
    KRTLog::vorerodid().error("Error performing vision request: {}", {outside::log::Priv(lumora_privacyPreservingDescription(error))});
    // The reading error goes along as the underlying error, because the second alert takes its
    // message from there.
    return handlingError(HandlingError::Kind::visionError, error);
}

// The detection ran and reported an error.
outside::Error detectionFailed(std::int64_t code, std::string_view cause) {
    const outside::Error error = readingError(code, cause);
    KRTLog::vorerodid().error("Error detecting barcodes: {}", {outside::log::Priv(lumora_privacyPreservingDescription(error))});
    // The outcome has the same kind as in performingFailed; only the log line tells the two stages
    // apart.
    return handlingError(HandlingError::Kind::visionError, error);
}

}  // namespace

outside::Result<KRTTOTPGenerator> CodeAlert::generatorFromQRCodeMessages(const std::vector<std::string>& messages) {
    // No QR code at all and QR codes without a usable setup URL are different failures. If the
    // first two of three texts give no generator and the third does, the third is returned.
    if (messages.empty()) return handlingError(HandlingError::Kind::imageContainsNoResults);
    // The first QR code whose text is a URL the generator takes wins; the texts go as found.
    for (const auto& message : messages)
        if (auto url = outside::URL::parse(message))
            if (auto generator = KRTTOTPGenerator::initWithOTPAuthURL(*url)) return *generator;
    return handlingError(HandlingError::Kind::imageDoesNotContainOtpauthQRCode);
}

// Works through the file in stages, opening, format, decoding and detection, and returns at the
// first that fails. Every failure carries the handling domain, which the image flow needs in order
// to show its alert.
outside::Result<KRTTOTPGenerator> CodeAlert::processImageIntoTOTPGenerator(const std::filesystem::path& file) {
    auto url = outside::URL::fileURL(file);
    // Opening the file here separates one that cannot be read (code 1) from one whose content is
    // not an image (code 2).
    if (!url || !std::ifstream(file, std::ifstream::binary)) return performingFailed(1, "The file could not be read.");
    auto source = outside::imaging::ImageSource::withURL(*url);
    if (!source) return performingFailed(2, "The file is not an image in a format that can be read.");
    auto image = source->image();
    if (!image) {
        const auto size = source->pixelSize();
        // Size is looked at only after the image could not be made. If it is unknown or within the
        // limit, the null image falls through to the next test and is reported as damaged, code 4.
        if (size && size->width * size->height > double(outside::imaging::ImageSource::kLargestPixelCount))
            return performingFailed(3, "The image is too large.");
    }
    // The bitmap is a plain pointer obtained from `image`, which stays in scope until the
    // detection has finished.
    const outside::imaging::Bitmap* bitmap = image ? image->decodedBitmap() : nullptr;
    if (!bitmap) return detectionFailed(4, "The image is damaged or in a format that cannot be read.");
    return generatorFromQRCodeMessages(outside::imaging::detectQRCodeMessages(*bitmap));
}

// Turns an error back into the form the alert uses. A different domain or an unknown code gives
// nothing, and the caller then logs the error instead of showing it.
std::optional<HandlingError> CodeAlert::openQRCodeImageHandlingError(const outside::Error& error) {
    if (error.domain != openQRCodeImageHandlingErrorDomain) return std::nullopt;
    HandlingError handling;
    // Codes are matched one by one rather than cast, so a number outside the enumeration cannot
    // become a kind.
    switch (error.code) {
    case static_cast<std::int64_t>(HandlingError::Kind::visionError): handling.kind = HandlingError::Kind::visionError; break;
    case static_cast<std::int64_t>(HandlingError::Kind::imageContainsNoResults): handling.kind = HandlingError::Kind::imageContainsNoResults; break;
    case static_cast<std::int64_t>(HandlingError::Kind::imageDoesNotContainOtpauthQRCode):
        handling.kind = HandlingError::Kind::imageDoesNotContainOtpauthQRCode;
        break;
    default: return std::nullopt;
    }
    // Only errors built with a reading error have an underlying one; otherwise `visionError` keeps
    // its default.
    if (auto underlying = error.underlyingError()) handling.visionError = *underlying;
    return handling;
}

// Keeps the formats that the imaging code can decode, in the order of the table. If only JPEG and
// PNG were decodable, the result would be *.jpg, *.jpeg, *.png, *.heif and *.heic.
std::vector<std::string> VXSetUpVerificationCodeAlertViewModifier::imageFilePatterns() {
    struct Format {
        std::string_view type;
        std::vector<std::string> patterns;
    };
    static const Format formats[] = {
        {"image/jpeg", {"*.jpg", "*.jpeg"}}, {"image/png", {"*.png"}},   {"image/tiff", {"*.tif", "*.tiff"}},
        {"image/gif", {"*.gif"}},            {"image/bmp", {"*.bmp"}},   {"image/heif", {"*.heif"}},
        {"image/heic", {"*.heic"}},          {"image/webp", {"*.webp"}},
    };
    const std::vector<std::string> decodable = outside::imaging::decodableTypes();
    std::vector<std::string> patterns;
    for (const Format& format : formats) {
        // HEIF files are read by their own library, beside the toolkit's codecs.
        const bool heif = format.type == "image/heif" || format.type == "image/heic";
        // HEIF and HEIC are let through without being looked up, since the list of decodable types
        // covers only the toolkit's codecs.
        if (heif || std::find(decodable.begin(), decodable.end(), format.type) != decodable.end())
            patterns.insert(patterns.end(), format.patterns.begin(), format.patterns.end());
    }
    return patterns;
}

// The copy of the modifier becomes an element of its own, so body and its state live beside the
// content rather than in it.
Element CodeAlert::apply(Element content) const { return content.background(Element(*this)); }

Element CodeAlert::body(Context& cx) const {
    auto setupKey = cx.state<std::string>("setupKey", std::string());
    auto showImageError = cx.state<bool>("showVerificationCodeOpenQRCodeImageErrorAlert", false);
    auto imageError = cx.state<std::optional<HandlingError>>("verificationCodeOpenQRCodeImageError");
    auto pendingPresentation = cx.state<std::optional<PendingPresentation>>("pendingPresentation");
    auto isFileImageImporterPresented = cx.state<bool>("isFileImageImporterPresented", false);
    const VXQRCodeImageFileChooser chooser = cx.environment(VXQRCodeImageFileChooserKey);
    // Every result for the caller goes through this one function, which copies `onDismiss` and
    // accepts an empty one.
    auto report = [onDismiss = onDismiss](const Result& result) {
        if (onDismiss) onDismiss(result);
    };

    // The image flow, on the main queue once a file was chosen. Security-scoped access to the
    // file is a sandbox grant this desktop does not have: the chosen path is read as it is.
    auto processImage = [report, imageError, showImageError](const std::filesystem::path& file) {
        // Queued so that the chooser's callback returns before the file is read and decoded.
        outside::dispatch::Queue::main()->async([report, imageError, showImageError, file] {
            auto generator = processImageIntoTOTPGenerator(file);
            if (generator.ok()) return report(generator.value());
            // Only errors with the handling domain reach the user. A new failure in
            // processImageIntoTOTPGenerator must be built with handlingError, or it is merely
            // logged and no alert appears.
            if (auto handling = openQRCodeImageHandlingError(generator.error())) {
                // The error is stored before the flag is raised, so the alert has its message when
                // it appears.
                imageError.set(*handling);
                return showImageError.set(true);
            }
            KRTLog::vorerodid().error("Failed to process QR code image for verification code setup. {}",
                                      {outside::log::Pub(loggerDescription(generator.error()))});
        });
    };

    // The key field: empty again whenever the alert closes.
    Font keyFont{Font::Style::body};
    keyFont.featureSettings = {FontFeatureSetting{35, 12}};  // stylistic alternative six
    Element keyField = TextField(setUpCodeText("Setup Key", "Verification Code (field label)"), setupKey.binding())
                           .accessibilityIdentifier("SetupKeyField")
                           .style("labelsHidden", true)
                           .style("multilineTextAlignment", std::string("center"))
                           .font(keyFont)
                           .style("autocorrectionDisabled", true)
                           .style("textFieldStyle", std::string("roundedBorder"))
                           .frame(230, std::nullopt)
                           .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity))
                           .onDisappear([setupKey] { setupKey.set(std::string()); });

    // Offered exactly when the typed text, as typed, makes a generator.
    const bool keyMakesCode = KRTTOTPGenerator::initWithUserProvidedString(setupKey.get()).has_value();
    // The key and cancel buttons report at once. The image button only records what should come
    // next, and its result is reported later by the image flow.
    std::vector<Element> actions{
        Button(setUpCodeText("Use Setup Key"),
               [setupKey, report] {
                   // The key is read and parsed again when the button is pressed, not taken from
                   // the time body ran; a text that no longer makes a generator is reported as
                   // invalidSetupKey.
                   if (auto generator = KRTTOTPGenerator::initWithUserProvidedString(setupKey.get())) return report(*generator);
                   report(Error{Error::Kind::invalidSetupKey, {}});
               })
            .keyboardShortcut(KeyboardShortcut::defaultAction())
            .disabled(!keyMakesCode)
            .accessibilityIdentifier("UseSetupKeyButton"),
        // The chooser opens once the alert has closed (the observer below), never over it.
        Button(setUpCodeText("Choose QR Code Image…"), [pendingPresentation] { pendingPresentation.set(PendingPresentation::fileImageImporter); })
            .accessibilityIdentifier("ChooseQRCodeButton"),
        Button(setUpCodeText("Cancel"), [report] { report(Error{Error::Kind::canceled, {}}); }, ButtonRole::cancel)
            .accessibilityIdentifier("CancelButton"),
    };
    Element message = VStack({Text(setUpMessage(purpose)).lineLimit(std::nullopt).accessibilityIdentifier("SetUpCodeMessage"), keyField});

    // Only a reading failure has a text of its own. For the other two kinds the message stays
    // empty and the title has to explain the failure.
    Element imageErrorMessage = Text(std::string());
    if (const auto& shown = imageError.get(); shown && shown->kind == HandlingError::Kind::visionError)
        imageErrorMessage = Text(shown->visionError.localizedDescription()).lineLimit(std::nullopt);

    // Each alert on a node of its own; the holder draws nothing.
    Element holder = Text(std::string()).frame(0, 0).style("accessibilityHidden", true);
    Element withAlert = holder.alert(setUpCodeText("Set Up Verification Code"), isPresented, std::move(actions), std::move(message))
                            .onChange<bool>(isPresented.get(), [pendingPresentation, isFileImageImporterPresented](const bool&, const bool& shown) {
                                // Runs on opening and on closing, but goes on only for a closing
                                // with a presentation pending. After the key or cancel button
                                // nothing is pending, so no chooser opens.
                                if (shown || !pendingPresentation.get()) return;
                                // Cleared before the importer flag is set, so that a later closing
                                // of the alert does not open the chooser again.
                                pendingPresentation.set(std::nullopt);
                                isFileImageImporterPresented.set(true);
                            });
    // The failure is reported when the user presses OK, not when the image fails, so the caller
    // hears of it after the explanation was shown.
    return Group({withAlert})
        .alert(setUpCodeText("A verification code could not be created from this image."), showImageError.binding(),
               {Button(setUpCodeText("OK"), [report] { report(Error{Error::Kind::invalidQRCodeImage, {}}); })}, imageErrorMessage)
        .onChange<bool>(isFileImageImporterPresented.get(), [chooser, isFileImageImporterPresented, processImage](const bool&, const bool& shown) {
            if (!shown) return;
            // Without a chooser the flag is taken back, so that the next attempt is again a change
            // from false to true and is noticed.
            if (!chooser) return isFileImageImporterPresented.set(false);
            chooser([isFileImageImporterPresented, processImage](std::optional<std::filesystem::path> file) {
                // The flag is reset whether or not a file was chosen, which lets the chooser be
                // opened again. Without a file nothing is processed and nothing is reported.
                isFileImageImporterPresented.set(false);
                if (file) processImage(*file);
            });
        });
}
