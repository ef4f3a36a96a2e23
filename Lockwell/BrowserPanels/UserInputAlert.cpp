#include "Lockwell/BrowserPanels/UserInputAlert.h"

#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"

using namespace outside::ui;

namespace {

// Without the white space at either end, of every kind (no-break and ideographic spaces too).
std::string trimmedEntry(const std::string& text) { return lumora_stringByTrimmingWhitespace(text); }

}  // namespace

std::string UserInputAlert::title(Context context) {
    switch (context) {
    case Context::name: return KRTLookUpLocalizedString("Enter Name");
    case Context::emailAddress: return KRTLookUpLocalizedString("Enter Email");
    case Context::phoneNumber: return KRTLookUpLocalizedString("Enter Phone Number");
    }
    return {};
}

bool UserInputAlert::isValid(Context context, const std::string& text1, const std::string& text2) {
    const std::string t1 = trimmedEntry(text1);
    switch (context) {
    case Context::name: return !t1.empty() || !trimmedEntry(text2).empty();
    case Context::emailAddress: return !t1.empty() && outside::contacts::normalizedEmailHandle(t1).has_value();
    case Context::phoneNumber: return !t1.empty() && outside::contacts::normalizedPhoneHandle(t1, "").has_value();
    }
    return false;
}

UserInputAlert::Result UserInputAlert::result(Context context, const std::string& text1, const std::string& text2) {
    switch (context) {
    case Context::name: return PersonName{trimmedEntry(text1), trimmedEntry(text2)};
    case Context::emailAddress: return trimmedEntry(text1);
    case Context::phoneNumber: break;
    }
    return JWXPhoneNumber(trimmedEntry(text1));
}

Element UserInputAlert::body(outside::ui::Context& cx) const {
    auto text1 = cx.state<std::string>("text1", std::string());
    auto text2 = cx.state<std::string>("text2", std::string());
    if (!context) return content;
    const Context asked = *context;
    std::vector<Element> actions;
    switch (asked) {
    case Context::name:
        actions.push_back(TextField(KRTLookUpLocalizedString("First Name", "First Name (Placeholder)"), text1.binding())
                              .style("textContentType", std::string("givenName"))
                              .accessibilityIdentifier("UserInputAlertField1"));
        actions.push_back(TextField(KRTLookUpLocalizedString("Last Name", "Last Name (Placeholder)"), text2.binding())
                              .style("textContentType", std::string("familyName"))
                              .accessibilityIdentifier("UserInputAlertField2"));
        break;
    case Context::emailAddress:
        actions.push_back(TextField(KRTLookUpLocalizedString("Email", "Email (Placeholder)"), text1.binding())
                              .style("textContentType", std::string("emailAddress"))
                              .accessibilityIdentifier("UserInputAlertField1"));
        break;
    case Context::phoneNumber:
        actions.push_back(TextField(KRTLookUpLocalizedString("Phone Number", "Phone Number (Placeholder)"), text1.binding())
                              .style("textContentType", std::string("telephoneNumber"))
                              .accessibilityIdentifier("UserInputAlertField1"));
        break;
    }
    auto submit = onSubmit;
    auto presented = isPresented;
    actions.push_back(Button(KRTLookUpLocalizedString("OK"),
                             [asked, text1, text2, submit, presented] {
                                 auto value = result(asked, text1.get(), text2.get());
                                 text1.set(std::string());
                                 text2.set(std::string());
                                 presented.set(false);
                                 if (submit) submit(std::move(value));
                             })
                          .disabled(!isValid(asked, text1.get(), text2.get()))
                          .accessibilityIdentifier("UserInputAlertOKButton"));
    actions.push_back(Button(KRTLookUpLocalizedString("Cancel"),
                             [text1, text2, presented] {
                                 text1.set(std::string());
                                 text2.set(std::string());
                                 presented.set(false);
                             },
                             ButtonRole::cancel)
                          .accessibilityIdentifier("UserInputAlertCancelButton"));
    return content.alert(title(asked), isPresented, std::move(actions));
}
