/*
 * Supplies the wording of the two consent alerts, draws the alert panel and runs the learn-more
 * sheet behind it. The free functions pick localized text by type, and both the alert built by
 * consentAlertForType and the sheet use them, so the button titles agree in both places. The sheet
 * is made by learnMoreSheetOfType, which stores the type and the delegate; awakeFromNib later
 * fills the loaded controls from that type. A click arrives by action name in performAction and
 * either ends the sheet with a result or is passed to the delegate.
 */
#include "Panemoor/InPageScripting/Translation/KRTTranslationConsentAlertHelper.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

// Type 0 selects the wording for enabling translation; any other value gets the report wording.
// The other string functions split the same way, so title, detail and buttons stay matched for a
// given type.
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

// The English text is itself the key handed to the lookup, so a change to a single character here,
// a line break included, asks for a different localized string.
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
    // The weight is stored as a yes or no, so bold is the one weight that survives the trip
    // through the attributes. KRTTranslationLearnMoreFontOfAttributes reads the same keys, "size"
    // and "bold"; change them in both places.
    return {{std::string(KRTTranslationLearnMoreFontAttributeName),
             outside::Value(outside::Value::Dictionary{{"size", outside::Value(font.size)}, {"bold", outside::Value(font.weight == Font::Weight::bold)}})}};
}

}  // namespace

outside::AttributedString KRTTranslationAlertLearnMoreContentsForType(std::uint64_t type) {
    outside::AttributedString contents(KRTTranslationLearnMoreTitleForType(type), learnMoreFontAttributes(Font::system(18, Font::Weight::bold)));
    // The blank line belongs to the second run, so it is set in the body font and not in the
    // 18-point title font.
    contents.append(outside::AttributedString("\n\n" + KRTTranslationLearnMoreBodyTextForType(type), learnMoreFontAttributes(Font{})));
    return contents;
}

// The inverse of learnMoreFontAttributes. Missing attributes leave a default Font, a size that is
// not a number becomes 0, and a missing or non-boolean "bold" leaves the weight as it was. For the
// title run, size 18 and bold true give back the bold 18-point font.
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
    // The order is a contract: the view reports the chosen button by its index here, and
    // escapeButtonIndex below points at the decline button as number 2. Inserting or moving a
    // button changes both meanings.
    alert.buttons = {KRTTranslationAlertAllowButtonTitleForType(type), KRTLookUpLocalizedString("Learn More…"), KRTTranslationAlertDeclineButtonTitleForType(type)};
    alert.escapeButtonIndex = 2;
    return alert;
}

// Passes on the helper's current delegate. A delegate set on the helper afterwards does not reach
// a sheet that was already made.
std::shared_ptr<KRTTranslationConsentAlertLearnMoreWindowControllerHalvo> KRTTranslationConsentAlertHelper::consentLearnMoreWindowControllerForType(std::uint64_t type) const {
    return KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::learnMoreSheetOfType(type, delegate_);
}

// Builds the buttons from the alert's list, so their number and order are decided by
// consentAlertForType. With its three titles, button 0 takes the default action, button 2 the
// cancel action, and the identifiers run from ConsentAlertButton0 to ConsentAlertButton2.
Element KRTTranslationConsentAlertView::body(Context&) const {
    std::vector<Element> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        // The handler and the index are captured by value, since the click comes after this loop
        // and perhaps after this view value is gone. An empty handler makes the click do nothing.
        Element button = Button(alert.buttons[i], [respond = onResponse, i] {
            if (respond) respond(i);
        });
        if (i == 0) button = button.keyboardShortcut(KeyboardShortcut::defaultAction());
        // An escapeButtonIndex past the end of the list matches no button, and the panel then has
        // no cancel shortcut.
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

std::shared_ptr<KRTTranslationConsentAlertLearnMoreWindowControllerHalvo> KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::learnMoreSheetOfType(
    std::uint64_t type, std::weak_ptr<KRTTranslationConsentAlertHelperDelegate> delegate) {
    // A bundle that is not found is passed on as none, and the controller is still created.
    auto bundle = outside::Bundle::named("Panemoor");
    auto controller = std::make_shared<KRTTranslationConsentAlertLearnMoreWindowControllerHalvo>(
        bundle ? std::optional<outside::Bundle>(std::move(*bundle)) : std::nullopt);
    // The type has to be set before the interface file is loaded, because _setUpPanel reads it
    // once, from awakeFromNib. Changing it later leaves the titles, text and layout as they were.
    controller->setAlertType(type);
    controller->setDelegate(std::move(delegate));
    return controller;
}

void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::awakeFromNib() {
    outside::ui::WindowController::awakeFromNib();
    _setUpPanel();
}

// Fills the loaded controls for alertType_. Each outlet is checked first, so an interface file
// without one of them just skips that part.
void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::_setUpPanel() {
    auto agree = agreeButton();
    auto decline = declineButton();
    if (agree) agree->title = KRTTranslationAlertAllowButtonTitleForType(alertType_);
    if (decline) decline->title = KRTTranslationAlertDeclineButtonTitleForType(alertType_);
    // The constraint outlets are weak, so strong references are taken here, before the agree
    // button leaves the view tree, and they hold until the end of the function.
    auto trailing = declineButtonTrailingConstraint();
    auto bottom = declineButtonBottomConstraint();
    // The one-button layout is tied to exactly 1, while the wording above treats any value but 0
    // as the report kind.
    const bool oneButton = alertType_ == 1;
    if (oneButton) {
        if (agree) agree->removeFromSuperview();
        if (decline) {
            // Replaces the title set a few lines above: for type 1 the button reads "Cancel" for a
            // moment and then "OK". Return moves to this button because the agree button has been
            // removed.
            decline->title = KRTLookUpLocalizedString("OK");
            decline->keyEquivalent = "\r";
        }
    }
    // The same flag drives both constraints, so they are switched off again explicitly in the
    // two-button layout, whatever the interface file set.
    if (trailing) trailing->active = oneButton;
    if (bottom) bottom->active = oneButton;
    if (textView_) {
        textView_->textStorage = KRTTranslationAlertLearnMoreContentsForType(alertType_);
        // The text storage names its fonts only as attributes; this function turns them back into
        // fonts for the text view.
        textView_->fontOfAttributes = KRTTranslationLearnMoreFontOfAttributes;
        textView_->textColor = Color::primary();
        textView_->editable = false;
    }
}

void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::agreeButtonClicked(outside::ui::ButtonView*) { endSheet(1); }

void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::declineButtonClicked(outside::ui::ButtonView*) { endSheet(0); }

// Help leaves the sheet open. If the delegate has gone, the click has no effect.
void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::helpButtonClicked(outside::ui::ButtonView*) {
    if (auto d = delegate_.lock()) d->translationConsentAlertDidClickHelpButton();
}

// Connects a control by its outlet name. The cast yields null for a view of another kind, which
// _setUpPanel treats like a missing outlet, and unknown names are ignored. The names must match
// those in the interface file.
void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::setOutlet(const std::string& name,
                                                                         const std::shared_ptr<outside::ui::InterfaceView>& view) {
    if (name == "agreeButton") agreeButton_ = std::dynamic_pointer_cast<outside::ui::ButtonView>(view);
    else if (name == "declineButton") declineButton_ = std::dynamic_pointer_cast<outside::ui::ButtonView>(view);
    else if (name == "textView") textView_ = std::dynamic_pointer_cast<outside::ui::TextView>(view);
}

void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::setOutlet(
    const std::string& name, const std::shared_ptr<outside::ui::InterfaceLayoutConstraint>& constraint) {
    if (name == "declineButtonTrailingConstraint") declineButtonTrailingConstraint_ = constraint;
    else if (name == "declineButtonBottomConstraint") declineButtonBottomConstraint_ = constraint;
}

// Maps the action names of the interface file to the handlers. The trailing colon is part of the
// name, and a name not listed here does nothing.
void KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::performAction(const std::string& action, outside::ui::ButtonView& sender) {
    if (action == "agreeButtonClicked:") agreeButtonClicked(&sender);
    else if (action == "declineButtonClicked:") declineButtonClicked(&sender);
    else if (action == "helpButtonClicked:") helpButtonClicked(&sender);
}
