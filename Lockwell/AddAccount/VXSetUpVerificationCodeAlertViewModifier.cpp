#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/BarcodeDetector.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;
using Error = VXSetUpVerificationCodeAlertError;
using Result = VXSetUpVerificationCodeResult;

namespace {

std::string setUpCodeText(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key);
}

std::string_view withoutSurroundingBlanks(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// A link that carries several codes at once, from another authenticator.
bool isMigrationLink(std::string_view text) {
    std::string scheme(text.substr(0, text.find(':')));
    if (scheme.size() == text.size()) return false;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "otpauth-migration" || scheme == "zantic-otpauth-migration";
}

// Names the account's website when it has a real one the user would recognise.
std::string setUpMessage(const VXSetUpVerificationCodeAlertPurpose& purpose) {
    if (purpose.account && purpose.account->savedAccount() && purpose.account->savedAccount()->hasValidWebsite()) {
        if (auto domain = purpose.account->userVisibleDomain(); domain && !domain->empty()) {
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

// An image that could not be read at all: the cause goes to the log (a fixed text, so nothing
// of the file or the picture) and, localized, to the image alert.
Error unreadableImage(std::string_view cause) {
    KRTLog::vorerodid().error("Error performing vision request: {}", {outside::log::Pub(std::string(cause))});
    return Error{Error::Kind::invalidQRCodeImage, {}, setUpCodeText(cause)};
}

// The QR codes of a decoded picture, or why there is no picture.
Result fromImage(const outside::imaging::Image* image) {
    const outside::imaging::Bitmap* bitmap = image ? image->decodedBitmap() : nullptr;
    if (!bitmap) return unreadableImage("The image is damaged or in a format that cannot be read.");
    return VXSetUpVerificationCode::fromQRCodeMessages(outside::imaging::detectQRCodeMessages(*bitmap));
}

// The image alert and its message while an image without a usable code is reported.
struct ImageError {
    State<bool> shown;
    State<std::string> message;
};

// Reads a QR code off the main queue (a large photo takes a while), then answers there: an
// image without a usable code shows the image error and keeps the sheet for another try.
void readQRCodeLater(std::function<Result()> read, std::function<void(const Result&)> finish, ImageError imageError,
                     State<bool> isReadingImage) {
    isReadingImage.set(true);
    outside::dispatch::Queue::global()->async([read = std::move(read), finish, imageError, isReadingImage] {
        Result result = read();
        outside::dispatch::Queue::main()->async([result, finish, imageError, isReadingImage] {
            isReadingImage.set(false);
            const Error* error = std::get_if<Error>(&result);
            if (error && error->kind == Error::Kind::invalidQRCodeImage) {
                imageError.message.set(error->imageProblem);
                return imageError.shown.set(true);
            }
            finish(result);
        });
    });
}

// The sheet itself: the key field and the three ways to a code.
struct SetUpVerificationCodeSheet {
    Binding<bool> isPresented;
    VXSetUpVerificationCodeAlertPurpose purpose;
    std::function<void(const Result&)> onDismiss;

    bool operator==(const SetUpVerificationCodeSheet&) const { return false; }

    Element body(Context& cx) const {
        auto setupKey = cx.state<std::string>("setupKey", std::string());
        auto showImageError = cx.state<bool>("showVerificationCodeOpenQRCodeImageErrorAlert", false);
        auto imageErrorMessage = cx.state<std::string>("verificationCodeOpenQRCodeImageError", std::string());
        const ImageError imageError{showImageError, imageErrorMessage};
        auto isReadingImage = cx.state<bool>("isReadingImage", false);
        const VXQRCodeImageFileChooser chooser = cx.environment(VXQRCodeImageFileChooserKey);
        // Told once: the first answer wins (a QR code read after Cancel is dropped).
        auto answered = cx.state<std::shared_ptr<bool>>("answered", std::make_shared<bool>(false));
        auto finish = [isPresented = isPresented, onDismiss = onDismiss, answered = answered.get()](const Result& result) {
            if (std::exchange(*answered, true)) return;
            isPresented.set(false);
            if (onDismiss) onDismiss(result);
        };

        const std::string message = setUpMessage(purpose);
        const VXClipboardReader clipboard = cx.environment(VXClipboardReaderKey);
        std::vector<Element> rows{
            Text(setUpCodeText("Set Up Verification Code")).font(Font{Font::Style::headline}),
            Text(message).lineLimit(std::nullopt).accessibilityIdentifier("SetUpCodeMessage"),
            TextField(setUpCodeText("Setup Key", "Verification Code (field label)"), setupKey.binding())
                .frame(230, std::nullopt)
                .accessibilityIdentifier("SetupKeyField"),
        };
        if (chooser) {
            rows.push_back(Button(setUpCodeText("Choose QR Code Image…"),
                                  [chooser, finish, imageError, isReadingImage] {
                                      chooser([finish, imageError, isReadingImage](std::optional<std::filesystem::path> file) {
                                          if (!file) return;
                                          readQRCodeLater([file = *file] { return VXSetUpVerificationCode::fromQRCodeImageFile(file); },
                                                          finish, imageError, isReadingImage);
                                      });
                                  })
                               .disabled(isReadingImage.get())
                               .accessibilityIdentifier("ChooseQRCodeButton"));
        }
        // The desktop's clipboard where the host reads it (a copied link or key, or a copied
        // picture of a QR code), else what this app copied.
        rows.push_back(Button(setUpCodeText("Paste from Clipboard"),
                              [finish, clipboard, imageError, isReadingImage] {
                                  if (!clipboard) return finish(VXSetUpVerificationCode::fromSetupKey(Pasteboard::general().string().value_or("")));
                                  VXClipboardContents contents = clipboard();
                                  if (contents.text && !withoutSurroundingBlanks(*contents.text).empty())
                                      return finish(VXSetUpVerificationCode::fromSetupKey(*contents.text));
                                  if (contents.image)
                                      return readQRCodeLater([image = std::move(*contents.image)] { return VXSetUpVerificationCode::fromQRCodeImageData(image); },
                                                             finish, imageError, isReadingImage);
                                  finish(Error{Error::Kind::invalidSetupKey, {}, {}});
                              })
                           .disabled(isReadingImage.get())
                           .accessibilityIdentifier("PasteSetupKeyButton"));

        // Offered exactly when the typed text makes a code (or is a migration link).
        const Result typed = VXSetUpVerificationCode::fromSetupKey(setupKey.get());
        const Error* typedError = std::get_if<Error>(&typed);
        const bool hasKey = !typedError || typedError->kind != Error::Kind::invalidSetupKey;
        return NavigationStack(
            Form({Section(std::move(rows))})
                .formStyle("grouped")
                .frame(Frame::widths(340, 380))  // room for the explanation on two lines
                .accessibilityIdentifier("SetUpVerificationCodeSheet")
                .toolbar({Button(setUpCodeText("Cancel"), [finish] { finish(Error{Error::Kind::canceled, {}, {}}); }, ButtonRole::cancel)
                              .accessibilityIdentifier("CancelButton"),
                          Button(setUpCodeText("Use Setup Key"), [finish, setupKey] { finish(VXSetUpVerificationCode::fromSetupKey(setupKey.get())); },
                                 ButtonRole::confirm)
                              .keyboardShortcut(KeyboardShortcut::defaultAction())
                              .disabled(!hasKey || isReadingImage.get())
                              .accessibilityIdentifier("UseSetupKeyButton")})
                .alert(setUpCodeText("A verification code could not be created from this image."), showImageError.binding(),
                       {Button(setUpCodeText("OK"), [showImageError] { showImageError.set(false); })},
                       imageErrorMessage.get().empty() ? Element() : Text(imageErrorMessage.get()).lineLimit(std::nullopt)));
    }
};

}  // namespace

Result VXSetUpVerificationCode::fromSetupKey(std::string_view text) {
    const std::string_view key = withoutSurroundingBlanks(text);
    if (isMigrationLink(key)) return Error{Error::Kind::isOtpauthMigrationURL, std::string(key), {}};
    // The text goes to the generator as typed: it alone decides what a key may look like.
    if (auto generator = KRTTOTPGenerator::initWithUserProvidedString(text)) return *generator;
    return Error{Error::Kind::invalidSetupKey, {}, {}};
}

Result VXSetUpVerificationCode::fromQRCodeMessages(const std::vector<std::string>& messages) {
    std::optional<Error> migration;
    for (const auto& message : messages) {
        // A code's picture holds its link; any other text in one (a bare key, a web address)
        // is not a code to set up.
        const std::string_view text = withoutSurroundingBlanks(message);
        if (isMigrationLink(text)) {
            if (!migration) migration = Error{Error::Kind::isOtpauthMigrationURL, std::string(text), {}};
            continue;
        }
        if (auto url = outside::URL::parse(text))
            if (auto generator = KRTTOTPGenerator::initWithOTPAuthURL(*url)) return *generator;
    }
    if (migration) return *migration;
    return Error{Error::Kind::invalidQRCodeImage, {}, {}};
}

Result VXSetUpVerificationCode::fromQRCodeImageFile(const std::filesystem::path& file) {
    auto url = outside::URL::fileURL(file);
    if (!url || !std::ifstream(file, std::ifstream::binary)) return unreadableImage("The file could not be read.");
    auto source = outside::imaging::ImageSource::withURL(*url);
    if (!source) return unreadableImage("The file is not an image in a format that can be read.");
    auto image = source->image();
    if (!image) {
        const auto size = source->pixelSize();
        if (size && size->width * size->height > double(outside::imaging::ImageSource::kLargestPixelCount))
            return unreadableImage("The image is too large.");
    }
    return fromImage(image.get());
}

Result VXSetUpVerificationCode::fromQRCodeImageData(const outside::Data& encoded) {
    return fromImage(outside::imaging::Image::withData(encoded).get());
}

std::vector<std::string> VXSetUpVerificationCode::imageFilePatterns() {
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
        if (heif || std::find(decodable.begin(), decodable.end(), format.type) != decodable.end())
            patterns.insert(patterns.end(), format.patterns.begin(), format.patterns.end());
    }
    return patterns;
}

Element setUpVerificationCodeAlert(Element content, Binding<bool> isPresented, VXSetUpVerificationCodeAlertPurpose purpose,
                                   std::function<void(const VXSetUpVerificationCodeResult&)> onDismiss) {
    // Closed as the user closes sheets (Escape, the window): giving up.
    return content.sheet(
        isPresented, [isPresented, purpose, onDismiss] { return Element(SetUpVerificationCodeSheet{isPresented, purpose, onDismiss}); },
        [onDismiss] {
            if (onDismiss) onDismiss(Error{Error::Kind::canceled, {}, {}});
        });
}
