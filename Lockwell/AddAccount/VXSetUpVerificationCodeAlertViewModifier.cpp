#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/BarcodeDetector.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;
using Error = VXSetUpVerificationCodeAlertError;
using Result = VXSetUpVerificationCodeResult;

namespace {

constexpr std::string_view kMigrationScheme = "otpauth-migration:";

std::string setUpCodeText(std::string_view english, std::optional<std::string_view> key = std::nullopt) {
    return KRTLookUpLocalizedString(english, key);
}

std::string_view withoutSurroundingBlanks(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

bool isMigrationLink(std::string_view text) {
    if (text.size() < kMigrationScheme.size()) return false;
    for (std::size_t i = 0; i < kMigrationScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kMigrationScheme[i]) return false;
    return true;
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
        auto isReadingImage = cx.state<bool>("isReadingImage", false);
        const VXQRCodeImageFileChooser chooser = cx.environment(VXQRCodeImageFileChooserKey);
        // Told once: the first answer wins (a QR code read after Cancel is dropped).
        auto answered = cx.state<std::shared_ptr<bool>>("answered", std::make_shared<bool>(false));
        auto finish = [isPresented = isPresented, onDismiss = onDismiss, answered = answered.get()](const Result& result) {
            if (std::exchange(*answered, true)) return;
            isPresented.set(false);
            if (onDismiss) onDismiss(result);
        };

        std::string message;
        if (purpose.account) {
            auto filled = outside::formatLocalized(setUpCodeText("Enter the setup key for “%@” or choose its QR code."),
                                                   {outside::Value(purpose.account->effectiveTitle())});
            message = filled ? *filled : setUpCodeText("Enter the setup key or choose a QR code image.");
        } else {
            message = setUpCodeText("Enter the setup key or choose a QR code image.");
        }

        std::vector<Element> rows{
            Text(setUpCodeText("Set Up Verification Code")).font(Font{Font::Style::headline}),
            Text(message).lineLimit(std::nullopt).accessibilityIdentifier("SetUpCodeMessage"),
            TextField(setUpCodeText("Setup Key"), setupKey.binding()).accessibilityIdentifier("SetupKeyField"),
        };
        if (chooser) {
            rows.push_back(Button(setUpCodeText("Choose QR Code Image…"),
                                  [chooser, finish, showImageError, isReadingImage] {
                                      chooser([finish, showImageError, isReadingImage](std::optional<std::filesystem::path> file) {
                                          if (!file) return;
                                          isReadingImage.set(true);
                                          // Reading a large photo takes a while: not on the main queue.
                                          outside::dispatch::Queue::global()->async([file = *file, finish, showImageError, isReadingImage] {
                                              Result result = VXSetUpVerificationCode::fromQRCodeImageFile(file);
                                              outside::dispatch::Queue::main()->async([result, finish, showImageError, isReadingImage] {
                                                  isReadingImage.set(false);
                                                  const Error* error = std::get_if<Error>(&result);
                                                  if (error && error->kind == Error::Kind::invalidQRCodeImage) return showImageError.set(true);
                                                  finish(result);
                                              });
                                          });
                                      });
                                  })
                               .disabled(isReadingImage.get())
                               .accessibilityIdentifier("ChooseQRCodeImageButton"));
        }
        rows.push_back(Button(setUpCodeText("Paste from Clipboard"),
                              [finish] { finish(VXSetUpVerificationCode::fromSetupKey(Pasteboard::general().string().value_or(""))); })
                           .accessibilityIdentifier("PasteSetupKeyButton"));

        const bool hasKey = !withoutSurroundingBlanks(setupKey.get()).empty();
        return NavigationStack(
            Form({Section(std::move(rows))})
                .formStyle("grouped")
                .frame(Frame::widths(340, 380))  // room for the explanation on two lines
                .accessibilityIdentifier("SetUpVerificationCodeSheet")
                .toolbar({Button(setUpCodeText("Cancel"), [finish] { finish(Error{Error::Kind::canceled, {}}); }, ButtonRole::cancel)
                              .accessibilityIdentifier("CancelSetUpCodeButton"),
                          Button(setUpCodeText("Set Up"), [finish, setupKey] { finish(VXSetUpVerificationCode::fromSetupKey(setupKey.get())); },
                                 ButtonRole::confirm)
                              .keyboardShortcut(KeyboardShortcut::defaultAction())
                              .disabled(!hasKey || isReadingImage.get())
                              .accessibilityIdentifier("SetUpCodeConfirmButton")})
                .alert(setUpCodeText("Unable to Read QR Code"), showImageError.binding(),
                       {Button(setUpCodeText("OK"), [showImageError] { showImageError.set(false); })},
                       Text(setUpCodeText("The image does not hold a QR code for a verification code."))));
    }
};

}  // namespace

Result VXSetUpVerificationCode::fromSetupKey(std::string_view text) {
    const std::string_view key = withoutSurroundingBlanks(text);
    if (isMigrationLink(key)) return Error{Error::Kind::isOtpauthMigrationURL, std::string(key)};
    if (auto generator = KRTTOTPGenerator::initWithUserProvidedString(key)) return *generator;
    return Error{Error::Kind::invalidSetupKey, {}};
}

Result VXSetUpVerificationCode::fromQRCodeMessages(const std::vector<std::string>& messages) {
    std::optional<Error> migration;
    for (const auto& message : messages) {
        Result result = fromSetupKey(message);
        if (std::holds_alternative<KRTTOTPGenerator>(result)) return result;
        const Error& error = std::get<Error>(result);
        if (error.kind == Error::Kind::isOtpauthMigrationURL && !migration) migration = error;
    }
    if (migration) return *migration;
    return Error{Error::Kind::invalidQRCodeImage, {}};
}

Result VXSetUpVerificationCode::fromQRCodeImageFile(const std::filesystem::path& file) {
    auto url = outside::URL::fileURL(file);
    auto source = url ? outside::imaging::ImageSource::withURL(*url) : nullptr;
    auto image = source ? source->image() : nullptr;
    const outside::imaging::Bitmap* bitmap = image ? image->decodedBitmap() : nullptr;
    if (!bitmap) return Error{Error::Kind::invalidQRCodeImage, {}};
    return fromQRCodeMessages(outside::imaging::detectQRCodeMessages(*bitmap));
}

Element setUpVerificationCodeAlert(Element content, Binding<bool> isPresented, VXSetUpVerificationCodeAlertPurpose purpose,
                                   std::function<void(const VXSetUpVerificationCodeResult&)> onDismiss) {
    // Closed as the user closes sheets (Escape, the window): giving up.
    return content.sheet(
        isPresented, [isPresented, purpose, onDismiss] { return Element(SetUpVerificationCodeSheet{isPresented, purpose, onDismiss}); },
        [onDismiss] {
            if (onDismiss) onDismiss(Error{Error::Kind::canceled, {}});
        });
}
