/*
 * Turns menu picks into registration user state and draws the form from the result. A pick travels
 * from a picker tag through the bindings to a model setter, which stores it, bumps the revision
 * and, for the name and the contacts, runs a handler. The handler copies a real value into the
 * user state or carries out a command entry such as Other. The body observes the revision, so each
 * bump lets the rows be built again from the model. Typed values return through submitUserInput
 * and take the same setters. Handlers call setters in turn, so one pick can cause several bumps
 * and user state writes.
 */
#include "Lockwell/BrowserPanels/VXPasskeyAccountRegistrationContentView.h"

#include <algorithm>

#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/ProviderExtensions/VXCredentialProviderPickerView.h"
#include "Lockwell/ProviderExtensions/VXPasskeyAccountRegistrationFieldCell.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using Model = VXPasskeyAccountRegistrationFormModel;
using Request = Model::ContactIdentifierRequest;

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Membership in the list decides the kind: with suggestions A and B, B becomes a suggestion and C
// a custom value. The kind takes part in equality, so a suggested value labelled custom would
// match none of the suggestion tags in its menu.
template <class T>
VXPasskeyRegistrationPickerSelection<T> suggestionOrCustom(const T& value, const std::vector<T>& suggestions) {
    return contains(suggestions, value) ? VXPasskeyRegistrationPickerSelection<T>::suggestion(value)
                                        : VXPasskeyRegistrationPickerSelection<T>::custom(value);
}

// Gives nothing both for an empty selection and for the kinds that carry no value, so a caller
// that must tell those apart, as emailValue does for the relay option, has to look at the kind
// itself.
template <class T>
std::optional<T> heldValue(const std::optional<VXPasskeyRegistrationPickerSelection<T>>& selection) {
    if (selection)
        if (const T* v = selection->held()) return *v;
    return std::nullopt;
}

// The static object outlives the call, which lets options() return a reference in either case; a
// local one would leave its callers with a dangling reference.
const JWXPublicKeyAccountRegistrationOptions& emptyOptions() {
    static const JWXPublicKeyAccountRegistrationOptions none;
    return none;
}

}  // namespace

Model::VXPasskeyAccountRegistrationFormModel(std::shared_ptr<JWXPasskeyAccountRegistrationLoginChoice> loginChoice,
                                             std::weak_ptr<VXCredentialPickerViewController> pane)
    : loginChoice_(std::move(loginChoice)), pane_(std::move(pane)) {
    // The accessors dereference loginChoice_ without a check, so a null choice is replaced by one
    // with default fields before userState() is first used.
    if (!loginChoice_) loginChoice_ = std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(JWXPasskeyAccountRegistrationLoginChoice::Fields{});
    const auto& state = userState();
    selectedCredentialProvider_ = state.selectedCredentialProvider;
    presentedContactIdentifier_ = state.defaultPresentedContactIdentifier;
    // The selections are assigned directly, not through the setters: the values come from the user
    // state, so there is nothing to write back, and no handler runs. A value missing from the
    // state leaves its selection empty.
    if (state.name) selectedName_ = suggestionOrCustom(*state.name, state.nameSuggestions);
    if (state.emailAddress) selectedEmailAddress_ = emailSelection(*state.emailAddress, state.emailAddressSuggestions);
    if (state.phoneNumber) selectedPhoneNumber_ = suggestionOrCustom(*state.phoneNumber, state.phoneNumberSuggestions);
}

const JWXPublicKeyAccountRegistrationOptions& Model::options() const {
    const auto& options = loginChoice_->accountRegistrationOptions();
    return options ? *options : emptyOptions();
}

// The relay title is tested first, so it wins even over an equal suggestion. onEmailChange stores
// this title in place of an address for the relay option; a model created later from the same
// state relies on this test to get the relay option back instead of a custom address.
Model::EmailSelection Model::emailSelection(const std::string& s, const std::vector<std::string>& suggestions) {
    if (s == JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString()) return EmailSelection::maskmail();
    return suggestionOrCustom(s, suggestions);
}

// The selections and flags are plain members that cannot be observed themselves. Once the form is
// up, code that writes one directly must call this afterwards, or the form is not told of the
// change.
void Model::changed() { revision.set(revision.get() + 1); }

// Does nothing once the pane is gone. The button is looked up for the login choice the pane has
// selected at this moment, and a context without a button for it is left alone. Callers write the
// user state first, since the button follows it.
void Model::refreshMainButton() {
    auto pane = pane_.lock();
    if (!pane) return;
    if (auto button = pane->uiContext().mainButton(pane->selectedLoginChoice().get())) pane->applyMainButton(*button);
}

// The three menu setters share this shape. An equal pick returns early, with no bump and no
// handler. Otherwise the new value is stored before the handler runs, because the handler reads
// the member, and the old one is passed along so that a command entry can be undone. It is a local
// of this call, so it stays valid through nested setter calls.
void Model::setSelectedName(std::optional<NameSelection> selection) {
    if (selection == selectedName_) return;
    auto previous = std::exchange(selectedName_, std::move(selection));
    changed();
    onNameChange(previous);
}

void Model::setSelectedEmailAddress(std::optional<EmailSelection> selection) {
    if (selection == selectedEmailAddress_) return;
    auto previous = std::exchange(selectedEmailAddress_, std::move(selection));
    changed();
    onEmailChange(previous);
}

void Model::setSelectedPhoneNumber(std::optional<PhoneSelection> selection) {
    if (selection == selectedPhoneNumber_) return;
    auto previous = std::exchange(selectedPhoneNumber_, std::move(selection));
    changed();
    onPhoneChange(previous);
}

// There is no handler for the provider, so the user state is written here, before the button
// refresh that depends on it.
void Model::setSelectedCredentialProvider(HZCredentialProvider provider) {
    if (provider == selectedCredentialProvider_) return;
    selectedCredentialProvider_ = std::move(provider);
    changed();
    userState().selectedCredentialProvider = selectedCredentialProvider_;
    refreshMainButton();
}

// Called through the alert's binding. The handlers set the flag and the context directly instead,
// and closing the alert leaves the context at its last value.
void Model::setUserInputAlertIsPresented(bool presented) {
    if (presented == userInputAlertIsPresented_) return;
    userInputAlertIsPresented_ = presented;
    changed();
}

void Model::setCanUseMaskmail(bool value) {
    if (value == canUseMaskmail_) return;
    canUseMaskmail_ = value;
    changed();
}

// Other is a command and must not stay selected: it opens the alert and puts the previous
// selection back, so the menu keeps the old name while a new one is typed. With name N selected,
// picking Other stores Other, then N again through the nested setter, which also writes N to the
// user state; the revision rises by three.
void Model::onNameChange(const std::optional<NameSelection>& previous) {
    if (selectedName_ && selectedName_->kind == NameSelection::Case::other) {
        userInputAlertContext_ = UserInputAlert::Context::name;
        userInputAlertIsPresented_ = true;
        setSelectedName(previous);
        changed();
        return;
    }
    // An empty selection clears the stored name. Unlike the contact handlers, this one does not
    // refresh the main button.
    userState().name = heldValue(selectedName_);
}

// The kind is read once on entering the switch, so a nested setter that replaces the selection
// does not alter which case runs. Nested calls refresh the button themselves; the refresh at the
// end sees the settled user state.
void Model::onEmailChange(const std::optional<EmailSelection>& previous) {
    auto& state = userState();
    if (!selectedEmailAddress_) {
        state.emailAddress = std::nullopt;
    } else {
        switch (selectedEmailAddress_->kind) {
        case EmailSelection::Case::suggestion:
        case EmailSelection::Case::custom: state.emailAddress = heldValue(selectedEmailAddress_); break;
        case EmailSelection::Case::maskmail: state.emailAddress = JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString(); break;
        case EmailSelection::Case::other:
            userInputAlertContext_ = UserInputAlert::Context::emailAddress;
            userInputAlertIsPresented_ = true;
            // The previous selection is never itself a command, because Other and
            // switchContactIdentifier are both replaced before their handler returns. The nested
            // call therefore only restores a value, the relay option or an empty selection, and
            // goes no deeper.
            setSelectedEmailAddress(previous);
            changed();
            break;
        case EmailSelection::Case::switchContactIdentifier:
            // With numbers P1 and P2 suggested, P1 is selected and stored before the phone row
            // replaces the e-mail row. With no suggestions the phone selection stays as it was.
            if (!state.phoneNumberSuggestions.empty()) setSelectedPhoneNumber(PhoneSelection::suggestion(state.phoneNumberSuggestions.front()));
            presentedContactIdentifier_ = Request::phoneNumber;
            changed();
            // Removes the switch entry from the selection, and the nested handler empties the
            // stored address. Without this the user state would keep the old e-mail address beside
            // the phone number.
            setSelectedEmailAddress(std::nullopt);
            break;
        }
    }
    refreshMainButton();
}

void Model::onPhoneChange(const std::optional<PhoneSelection>& previous) {
    auto& state = userState();
    if (!selectedPhoneNumber_) {
        state.phoneNumber = std::nullopt;
    } else {
        switch (selectedPhoneNumber_->kind) {
        case PhoneSelection::Case::suggestion:
        case PhoneSelection::Case::custom: state.phoneNumber = heldValue(selectedPhoneNumber_); break;
        // phoneRow offers no relay option; if this kind is set all the same, the stored number
        // stays unchanged.
        case PhoneSelection::Case::maskmail: break;
        case PhoneSelection::Case::other:
            userInputAlertContext_ = UserInputAlert::Context::phoneNumber;
            userInputAlertIsPresented_ = true;
            setSelectedPhoneNumber(previous);
            changed();
            break;
        case PhoneSelection::Case::switchContactIdentifier:
            // The mirror of the switch in onEmailChange: with addresses A and B suggested, the
            // user state ends with A and no phone number. The nested pick is a plain suggestion,
            // so it cannot switch back.
            if (!state.emailAddressSuggestions.empty()) setSelectedEmailAddress(EmailSelection::suggestion(state.emailAddressSuggestions.front()));
            presentedContactIdentifier_ = Request::email;
            changed();
            setSelectedPhoneNumber(std::nullopt);
            break;
        }
    }
    refreshMainButton();
}

// Input equal to a suggestion selects that suggestion instead of adding a custom entry, and typing
// the relay title selects the relay option. A result holding none of the three types changes
// nothing.
void Model::submitUserInput(const UserInputAlert::Result& result) {
    const auto& state = userState();
    if (const auto* name = std::get_if<UserInputAlert::PersonName>(&result)) {
        JWXPersonNameComponents components;
        components.givenName = name->givenName;
        components.familyName = name->familyName;
        setSelectedName(suggestionOrCustom(components, state.nameSuggestions));
    } else if (const auto* email = std::get_if<std::string>(&result)) {
        setSelectedEmailAddress(emailSelection(*email, state.emailAddressSuggestions));
    } else if (const auto* phone = std::get_if<JWXPhoneNumber>(&result)) {
        setSelectedPhoneNumber(suggestionOrCustom(*phone, state.phoneNumberSuggestions));
    }
}

void Model::loadCanUseMaskmail(std::function<bool()> stillWanted) {
    auto main = outside::dispatch::Queue::main();
    // Held weakly, so a pending question does not keep the model alive after the form has gone.
    std::weak_ptr<Model> weak = weak_from_this();
    userState().canUseMaskmail([main, weak, stillWanted = std::move(stillWanted)](bool answer) {
        // Both checks run inside the main queue block, just before the answer is applied; made
        // earlier, they would miss a form that closes while the block is waiting. An empty
        // stillWanted also drops the answer.
        main->async([weak, stillWanted, answer] {
            auto self = weak.lock();
            if (self && stillWanted && stillWanted()) self->setCanUseMaskmail(answer);
        });
    });
}

const std::vector<HZCredentialProvider>& Model::credentialProviders() const { return userState().sortedCredentialProviders; }

bool Model::showsCredentialProviderRow() const {
    const auto& providers = credentialProviders();
    // Only a list of exactly one entry, tallykeepApp, hides the row. A single other provider, two
    // providers or an empty list all show it.
    return !(providers.size() == 1 && providers.front() == HZCredentialProvider::tallykeepApp());
}

Model::CurrentValue Model::nameValue() const {
    if (auto name = heldValue(selectedName_)) return {name->formatted(), true};
    return {VXLocalizedString("Update Name"), false};
}

Model::CurrentValue Model::emailValue() const {
    if (auto address = heldValue(selectedEmailAddress_)) return {*address, true};
    if (selectedEmailAddress_ && selectedEmailAddress_->kind == EmailSelection::Case::maskmail) {
        const std::string format = VXLocalizedString("Forward To: %@");
        // A missing forwarding address is filled in as empty text, and if the format cannot be
        // filled it is shown as it stands, so the relay option has its second line in either case.
        auto filled = outside::formatLocalized(format, {outside::Value(userState().forwardToEmailAddress.value_or(std::string()))});
        return {JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString() + "\n" + (filled ? *filled : format), true};
    }
    return {VXLocalizedString("Update Email Address"), false};
}

Model::CurrentValue Model::phoneValue() const {
    if (auto number = heldValue(selectedPhoneNumber_)) return {number->formattedStringValue(), true};
    // With nothing selected, the number of suggestions picks the wording: one asks for
    // confirmation, two or more ask for a choice, both in the primary colour. None gives the red
    // prompt.
    const auto count = userState().phoneNumberSuggestions.size();
    if (!selectedPhoneNumber_ && count == 1) return {VXLocalizedString("Confirm phone number…"), true};
    if (!selectedPhoneNumber_ && count >= 2) return {VXLocalizedString("Choose phone number…"), true};
    return {VXLocalizedString("Update Phone Number"), false};
}

namespace {

Element currentValueCell(const Model::CurrentValue& value, Element icon) {
    return Element(VXPasskeyAccountRegistrationFieldCell{value.text, std::move(icon), value.isPrimary ? Color::primary() : Color::red()})
        .style("labelStyle", std::string("titleOnly"));
}

// The lambdas share ownership of the model, so it lives as long as a binding does; the model keeps
// no binding, so no cycle arises. The getter lambda returns a copy of the selection, not a
// reference into the model.
template <class T>
Binding<std::optional<VXPasskeyRegistrationPickerSelection<T>>> selectionBinding(
    const std::shared_ptr<Model>& model, const std::optional<VXPasskeyRegistrationPickerSelection<T>>& (Model::*get)() const,
    void (Model::*set)(std::optional<VXPasskeyRegistrationPickerSelection<T>>)) {
    return Binding<std::optional<VXPasskeyRegistrationPickerSelection<T>>>([model, get] { return ((*model).*get)(); },
                                                                          [model, set](std::optional<VXPasskeyRegistrationPickerSelection<T>> v) {
                                                                              ((*model).*set)(std::move(v));
                                                                          });
}

template <class T>
AnyTag tagOf(VXPasskeyRegistrationPickerSelection<T> selection) {
    // The tag must hold the optional, not the bare selection, because anyBinding compares and
    // reads back tags of that optional type.
    return AnyTag(std::optional<VXPasskeyRegistrationPickerSelection<T>>(std::move(selection)));
}

// A menu row: its title, the current value, and its options in their sections.
Element menuRow(const std::string& title, Element currentValue, Binding<AnyTag> selection, std::vector<Element> options, const char* identifier) {
    return LabeledContent(Text(title), PickerAny(std::move(currentValue), std::move(selection), std::move(options)).style("pickerStyle", std::string("menu")))
        .accessibilityIdentifier(identifier);
}

// Erases the value type so that menuRow can serve all three menus. An empty selection becomes a
// tag with an empty optional, which none of the options carry. A tag of another type is ignored on
// the way back.
template <class T>
Binding<AnyTag> anyBinding(Binding<std::optional<VXPasskeyRegistrationPickerSelection<T>>> selection) {
    using Optional = std::optional<VXPasskeyRegistrationPickerSelection<T>>;
    return Binding<AnyTag>([selection] { return AnyTag(selection.get()); },
                           [selection](AnyTag t) {
                               if (const Optional* v = t.get<Optional>()) selection.set(*v);
                           });
}

Element nameRow(const std::shared_ptr<Model>& model) {
    using S = Model::NameSelection;
    const auto& state = model->userState();
    std::vector<Element> options;
    // A custom name is not among the suggestions, so it gets an option of its own at the top;
    // without it the current selection would have no matching tag.
    if (const auto& current = model->selectedName(); current && current->kind == S::Case::custom && current->value)
        options.push_back(Text(current->value->formatted()).tag(tagOf(*current)));
    for (const auto& name : state.nameSuggestions) options.push_back(Text(name.formatted()).tag(tagOf(S::suggestion(name))));
    // Only the wording depends on this. Both titles carry the same Other tag and open the same
    // alert.
    const bool enter = !model->selectedName() && state.nameSuggestions.empty();
    options.push_back(Text(VXLocalizedString(enter ? "Enter Name…" : "Other…")).tag(tagOf(S::other())));
    return menuRow(VXLocalizedString("Name", "Name (Passkey Account Creation Field)"), currentValueCell(model->nameValue(), Image("person.fill")),
                   anyBinding(selectionBinding(model, &Model::selectedName, &Model::setSelectedName)), {Section(std::move(options))},
                   "PasskeyRegistrationNameRow");
}

Element emailRow(const std::shared_ptr<Model>& model) {
    using S = Model::EmailSelection;
    const auto& state = model->userState();
    std::vector<Element> first;
    if (const auto& current = model->selectedEmailAddress(); current && current->kind == S::Case::custom && current->value)
        first.push_back(Text(*current->value).tag(tagOf(*current)));
    for (const auto& address : state.emailAddressSuggestions) first.push_back(Text(address).tag(tagOf(S::suggestion(address))));
    const bool enter = !model->selectedEmailAddress() && state.emailAddressSuggestions.empty();
    first.push_back(Text(VXLocalizedString(enter ? "Enter Email Address…" : "Other…")).tag(tagOf(S::other())));
    std::vector<Element> sections{Section(std::move(first))};
    // Absent at first, since canUseMaskmail_ starts out false. When the form's task brings a
    // positive answer, the revision bump lets this section appear.
    if (model->canUseMaskmail())
        sections.push_back(Section({Text(JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString() + "\n"
                                         + VXLocalizedString("Create a random address that forwards to your inbox."))
                                        .tag(tagOf(S::maskmail()))}));
    // What the request accepts decides here, not whether numbers are suggested, so the switch can
    // lead to a phone row with nothing selected.
    if (contains(model->options().acceptedContactIdentifiers, Request::phoneNumber))
        sections.push_back(Section({Label(VXLocalizedString("Use Phone Number"), "phone").tag(tagOf(S::switchContactIdentifier()))}));
    return menuRow(VXLocalizedString("Email", "Email (Passkey Account Creation Field)"), currentValueCell(model->emailValue(), Image("envelope.fill")),
                   anyBinding(selectionBinding(model, &Model::selectedEmailAddress, &Model::setSelectedEmailAddress)), std::move(sections),
                   "PasskeyRegistrationEmailRow");
}

// Follows the order of the e-mail menu without a relay section. The last entry always reads Other,
// as phoneValue already words the empty state in the row itself.
Element phoneRow(const std::shared_ptr<Model>& model) {
    using S = Model::PhoneSelection;
    const auto& state = model->userState();
    std::vector<Element> first;
    if (const auto& current = model->selectedPhoneNumber(); current && current->kind == S::Case::custom && current->value)
        first.push_back(Text(current->value->formattedStringValue()).tag(tagOf(*current)));
    for (const auto& number : state.phoneNumberSuggestions) first.push_back(Text(number.formattedStringValue()).tag(tagOf(S::suggestion(number))));
    first.push_back(Text(VXLocalizedString("Other…")).tag(tagOf(S::other())));
    std::vector<Element> sections{Section(std::move(first))};
    if (contains(model->options().acceptedContactIdentifiers, Request::email))
        sections.push_back(Section({Label(VXLocalizedString("Use Email"), "envelope").tag(tagOf(S::switchContactIdentifier()))}));
    return menuRow(VXLocalizedString("Phone Number", "Phone Number (Passkey Account Creation Field)"),
                   currentValueCell(model->phoneValue(), Image("phone.fill").foregroundStyle(Color::accent())),
                   anyBinding(selectionBinding(model, &Model::selectedPhoneNumber, &Model::setSelectedPhoneNumber)), std::move(sections),
                   "PasskeyRegistrationPhoneRow");
}

}  // namespace

Element VXPasskeyAccountRegistrationContentView::body(Context& cx) const {
    // The model is created on the first pass and reused on later ones, so selections survive each
    // rebuild of the rows.
    auto model = cx.lazyState<std::shared_ptr<Model>>("model", [&] { return std::make_shared<Model>(loginChoice, credentialPickerViewController); }).get();
    observe(cx, model->revision);

    std::vector<Element> rows;
    if (model->options().shouldRequestName) rows.push_back(nameRow(model));
    // At most one contact row shows; when no identifier is presented, neither does.
    if (model->presentedContactIdentifier() == Request::email) rows.push_back(emailRow(model));
    else if (model->presentedContactIdentifier() == Request::phoneNumber) rows.push_back(phoneRow(model));
    if (model->showsCredentialProviderRow()) {
        Binding<HZCredentialProvider> provider([model] { return model->selectedCredentialProvider(); },
                                               [model](HZCredentialProvider p) { model->setSelectedCredentialProvider(std::move(p)); });
        rows.push_back(Element(VXCredentialProviderPickerView{VXCredentialProviderPickerView::Mode::saveInProvider, model->credentialProviders(), provider, 28}));
    }

    Binding<bool> presented([model] { return model->userInputAlertIsPresented(); }, [model](bool v) { model->setUserInputAlertIsPresented(v); });
    Element form = Form({Section(std::move(rows))})
                       .formStyle("grouped")
                       .style("scrollContentBackground", std::string("hidden"))
                       .padding(EdgeInsets{0, 16, 0, 16})
                       .style("contentMargins", EdgeInsets{0, 0, 0, 0})
                       .fixedSize(false, true)
                       .task([model](TaskHandle task) {
                           // The predicate is called when the answer reaches the main queue, not
                           // here, so a task cancelled in the meantime discards the answer.
                           model->loadCanUseMaskmail([task] { return !task.isCancelled(); });
                       })
                       .accessibilityIdentifier("PasskeyAccountRegistrationContentView");
    // One alert wraps the whole form and serves name, e-mail and phone alike; the context set by
    // the handlers tells it which kind to ask for.
    return Element(UserInputAlert{model->userInputAlertContext(), presented,
                                  [model](UserInputAlert::Result result) { model->submitUserInput(result); }, std::move(form)});
}
