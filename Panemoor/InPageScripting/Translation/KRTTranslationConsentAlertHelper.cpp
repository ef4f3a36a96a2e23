#include "Panemoor/InPageScripting/Translation/KRTTranslationConsentAlertHelper.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

std::string KRTTranslationAlertTitleStringForType(std::uint64_t type) {
    return KRTLookUpLocalizedString(type == 0 ? "Enable Translation?" : "Report Translation Issue");
}

std::string KRTTranslationDetailStringForType(std::uint64_t type) {
    return KRTLookUpLocalizedString(type == 0 ? "The address and contents of this webpage will be sent to Zantic to process the translation."
                                              : "Zantic will store and use the address and contents of this webpage to improve the translation feature.");
}

std::string KRTTranslationAlertAllowButtonTitleForType(std::uint64_t type) {
    return KRTLookUpLocalizedString(type == 0 ? "Enable Translation" : "Report");
}

std::string KRTTranslationAlertDeclineButtonTitleForType(std::uint64_t type) {
    return KRTLookUpLocalizedString(type == 0 ? "Not Now" : "Cancel");
}

std::string KRTTranslationLearnMoreTitleForType(std::uint64_t type) {
    return KRTLookUpLocalizedString(type == 0 ? "Webpage Translation" : "Report Translation Issue");
}

std::string KRTTranslationLearnMoreBodyTextForType(std::uint64_t type) {
    if (type == 0)
        return KRTLookUpLocalizedString("Lumora determines the language of each webpage you visit on your device. If a webpage can be translated into one of "
               "your preferred languages, you can choose to translate it.\n\n"
               "When you translate a webpage, its contents, including its full text, are sent to Zantic's servers, which discard them "
               "once the translation is done. Outside Private Browsing the webpage's address is sent too and kept for up to 5 years to "
               "improve Zantic's products, so that only publicly accessible webpages are used.\n\n"
               "This data is not associated with your account or with other data Zantic holds about you.\n\n"
               "After you translate a webpage, further webpages of the same domain that you visit in the same tab may be translated "
               "too, until you visit a webpage in another original language or on another domain.");
    return KRTLookUpLocalizedString("Zantic stores and uses your report, including the webpage's address and contents, to improve translation. Don't send a "
           "report about a webpage with personal or confidential information. The report is sent even in Private Browsing. Information "
           "about your device and operating system version is stored too and is not associated with your identity. Reports may be "
           "reviewed by Zantic's staff and contractors. Zantic's privacy policy applies.");
}

namespace {

// A font as a run attribute: its point size (0: the system's standard size) and its weight.
outside::Value::Dictionary learnMoreFontAttributes(const Font& font) {
    return {{std::string(KRTTranslationLearnMoreFontAttributeName),
             outside::Value(outside::Value::Dictionary{{"size", outside::Value(font.size)}, {"bold", outside::Value(font.weight == Font::Weight::bold)}})}};
}

}  // namespace

outside::AttributedString KRTTranslationAlertLearnMoreContentsForType(std::uint64_t type) {
    outside::AttributedString contents(KRTTranslationLearnMoreTitleForType(type), learnMoreFontAttributes(Font::system(18, Font::Weight::bold)));
    contents.append(outside::AttributedString("\n\n" + KRTTranslationLearnMoreBodyTextForType(type), learnMoreFontAttributes(Font{})));
    return contents;
}

Font KRTTranslationLearnMoreFontOfAttributes(const outside::Value::Dictionary& attributes) {
    Font font;
    auto it = attributes.find(KRTTranslationLearnMoreFontAttributeName);
    if (it == attributes.end()) return font;
    if (const auto* size = it->second.find("size")) font.size = size->asDouble().value_or(0);
    if (const auto* bold = it->second.find("bold"); bold && bold->asBool().value_or(false)) font.weight = Font::Weight::bold;
    return font;
}

KRTTranslationConsentAlert KRTTranslationConsentAlertHelper::consentAlertForType(std::uint64_t type) const {
    KRTTranslationConsentAlert alert;
    alert.accessibilityIdentifier = type == 0 ? "EnableTranslationAlert" : "ReportTranslationProblemAlert";
    alert.messageText = KRTTranslationAlertTitleStringForType(type);
    alert.informativeText = KRTTranslationDetailStringForType(type);
    alert.buttons = {KRTTranslationAlertAllowButtonTitleForType(type), KRTLookUpLocalizedString("Learn More…"), KRTTranslationAlertDeclineButtonTitleForType(type)};
    alert.escapeButtonIndex = 2;
    return alert;
}

KRTTranslationConsentAlertLearnMoreWindowControllerHalvo KRTTranslationConsentAlertHelper::consentLearnMoreWindowControllerForType(std::uint64_t type) const {
    return KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::learnMoreSheetOfType(type, delegate_);
}

Element KRTTranslationConsentAlertView::body(Context&) const {
    std::vector<Element> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        Element button = Button(alert.buttons[i], [respond = onResponse, i] {
            if (respond) respond(i);
        });
        if (i == 0) button = button.keyboardShortcut(KeyboardShortcut::defaultAction());
        if (i == alert.escapeButtonIndex) button = button.keyboardShortcut(KeyboardShortcut::cancelAction());
        buttons.push_back(button.accessibilityIdentifier("ConsentAlertButton" + std::to_string(i)));
    }
    Font title;
    title.style = Font::Style::headline;
    return VStack({Text(alert.messageText).font(title.bold()).accessibilityIdentifier("ConsentAlertTitle"),
                   Text(alert.informativeText).lineLimit(std::nullopt).accessibilityIdentifier("ConsentAlertDetail"),
                   HStack(std::move(buttons))},
                  12, HorizontalAlignment::leading)
        .padding(EdgeInsets{20, 20, 20, 20})
        .frame(420, std::nullopt)
        .accessibilityIdentifier(alert.accessibilityIdentifier);
}

KRTTranslationConsentAlertLearnMoreWindowControllerHalvo KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::learnMoreSheetOfType(
    std::uint64_t type, std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate) {
    KRTTranslationConsentAlertLearnMoreWindowControllerHalvo controller;
    controller.alertType = type;
    controller.delegate = std::move(delegate);
    return controller;
}

void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::agreeButtonClicked() const {
    if (endSheet) endSheet(1);
}

void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::declineButtonClicked() const {
    if (endSheet) endSheet(0);
}

void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::helpButtonClicked() const {
    if (auto d = delegate.lock()) d->translationConsentAlertDidClickHelpButton();
}

Element KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::body(Context&) const {
    const auto sheet = *this;
    std::vector<Element> buttons = {Button("?", [sheet] { sheet.helpButtonClicked(); })
                                        .accessibilityIdentifier("LearnMoreHelpButton")
                                        .accessibilityLabel(KRTLookUpLocalizedString("Help")),
                                    Spacer()};
    if (alertType == 1) {
        buttons.push_back(Button(KRTLookUpLocalizedString("OK"), [sheet] { sheet.declineButtonClicked(); })
                              .keyboardShortcut(KeyboardShortcut::defaultAction())
                              .accessibilityIdentifier("LearnMoreDeclineButton"));
    } else {
        buttons.push_back(Button(KRTTranslationAlertDeclineButtonTitleForType(alertType), [sheet] { sheet.declineButtonClicked(); })
                              .keyboardShortcut(KeyboardShortcut::cancelAction())
                              .accessibilityIdentifier("LearnMoreDeclineButton"));
        buttons.push_back(Button(KRTTranslationAlertAllowButtonTitleForType(alertType), [sheet] { sheet.agreeButtonClicked(); })
                              .keyboardShortcut(KeyboardShortcut::defaultAction())
                              .accessibilityIdentifier("LearnMoreAgreeButton"));
    }
    // The styled text, a run at a time in its own font; read only.
    const auto contents = KRTTranslationAlertLearnMoreContentsForType(alertType);
    std::vector<Element> runs;
    for (const auto& run : contents.runs())
        runs.push_back(Text(contents.string().substr(run.range.location, run.range.length))
                           .font(KRTTranslationLearnMoreFontOfAttributes(run.attributes))
                           .foregroundStyle(Color::primary())
                           .lineLimit(std::nullopt));
    return VStack({ScrollView(VStack(std::move(runs), 0, HorizontalAlignment::leading).accessibilityIdentifier("LearnMoreText")),
                   HStack(std::move(buttons))},
                  16, HorizontalAlignment::leading)
        .padding(EdgeInsets{20, 20, 20, 20})
        .frame(480, 420)
        .accessibilityIdentifier("TranslationConsentLearnMoreSheet");
}
