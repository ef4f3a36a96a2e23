/*
 * Drives the form model for registering a passkey account, and the view built on it, against a
 * user state that the tests can read directly. The fixture shares that state between the login
 * choice, the model and the test, and puts the choice into a fake pane. The model takes its first
 * selections from the state, so the tests fill the state before they build a model or a view.
 * Later selections flow back into the state, and those for contacts and providers also ask the
 * pane to apply its main button. The tests of the view look up rows and menu options through an
 * inspector.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Lockwell/BrowserPanels/VXPasskeyAccountRegistrationContentView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Model = VXPasskeyAccountRegistrationFormModel;
using Request = Model::ContactIdentifierRequest;
using NameSel = Model::NameSelection;
using EmailSel = Model::EmailSelection;
using PhoneSel = Model::PhoneSelection;
using MainButton = HZAuthorizationUIContext::MainButton;

const HZCredentialProvider ownApp = HZCredentialProvider::tallykeepApp();
// The extension and the app that contains it have different identifiers. Choosing this provider
// must yield the extension's, org.example.Vault.AutoFill, not the app's org.example.Vault. The
// weak pointer is empty, so no registry stands behind the extension.
const HZCredentialProvider vault = HZCredentialProvider::thirdParty(
    std::make_shared<outside::desktop::Extension>(outside::desktop::BundleRecord{.kind = outside::desktop::BundleRecordKind::ApplicationExtension,
                                                                                 .bundleIdentifier = "org.example.Vault.AutoFill"},
                                                  std::nullopt, std::weak_ptr<outside::desktop::ExtensionRegistry>()),
    "org.example.Vault", "Vault");

// Sets the two parts the tests use and leaves the others, such as the nickname, as they are by
// default. An empty family name is still stored as a given string, so person("Bo", "") differs
// from a name whose family part was never set.
JWXPersonNameComponents person(std::string given, std::string family) {
    JWXPersonNameComponents name;
    name.givenName = std::move(given);
    name.familyName = std::move(family);
    return name;
}

// The pane the form sits in: its main button follows the registration's user state; the
// buttons it is asked to apply are kept.
class FakePane final : public VXCredentialPickerViewController {
public:
    // The base class gets an empty context, but the overrides below answer from the public members
    // instead, so a test can change what the pane reports after it has been built.
    FakePane() : VXCredentialPickerViewController(HZAuthorizationUIContext{}, std::nullopt) {}
    const HZAuthorizationUIContext& uiContext() const override { return context; }
    // May be null. The pane then has no choice to derive a button from, and one test uses this to
    // show that nothing is applied.
    JWXLoginChoicePtr selectedLoginChoice() const override { return selected; }
    // Records each button instead of showing it, so the tests can count the requests and look at
    // the latest one.
    void applyMainButton(const MainButton& button) override { applied.push_back(button); }

    HZAuthorizationUIContext context;
    JWXLoginChoicePtr selected;
    std::vector<MainButton> applied;
};

// Holds the objects by shared pointer because the model and the view work on the same instances. A
// value the model writes is visible through f.state at once, and a change the test makes there
// reaches the model too.
struct Fixture {
    std::shared_ptr<JWXPasskeyAccountRegistrationUserState> state = std::make_shared<JWXPasskeyAccountRegistrationUserState>();
    std::shared_ptr<JWXPublicKeyAccountRegistrationOptions> options = std::make_shared<JWXPublicKeyAccountRegistrationOptions>();
    std::shared_ptr<FakePane> pane = std::make_shared<FakePane>();

    // The common starting point is both contact kinds accepted, e-mail shown first and the own app
    // as the only provider. A test overrides just what it is about.
    Fixture() {
        options->acceptedContactIdentifiers = {Request::email, Request::phoneNumber};
        state->defaultPresentedContactIdentifier = Request::email;
        state->sortedCredentialProviders = {ownApp};
    }
    // Makes a new choice over the shared state and options and also installs it in the pane, both
    // as its only choice and as the selected one. The model's requests for a button depend on that
    // selection, so a model built without this step would find none.
    std::shared_ptr<JWXPasskeyAccountRegistrationLoginChoice> choice() {
        JWXPasskeyAccountRegistrationLoginChoice::Fields fields{"example.com", "ann", false, nullptr, nullptr};
        fields.userState = state;
        fields.accountRegistrationOptions = options;
        auto made = std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(std::move(fields));
        pane->context.kind = HZAuthorizationUIContext::Kind::passkeyAccountCreation;
        pane->context.presentationContext.loginChoices = {made};
        pane->selected = made;
        return made;
    }
    // Calling this changes the pane through choice(), and a second call replaces the pane's choice
    // with a new one. Finish setting up the state first, because the model reads its starting
    // selections here.
    Model model() { return Model(choice(), pane); }
};

// The state stores plain values and the model has to work out which kind of selection each one is.
// A value in the suggestion list becomes a suggestion, any other becomes a custom value, and a
// missing value stays unselected.
TEST(PasskeyAccountRegistrationForm, TheInitialSelectionsComeFromTheUserState) {
    struct Case {
        const char* what;
        std::optional<std::string> email;
        std::optional<EmailSel> expected;
    };
    // The relay has no flag of its own in the state: it is recorded as its localised title in the
    // e-mail address. The model must recognise that text before treating it as a custom address.
    const std::string relay = JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString();
    for (const Case& c : std::vector<Case>{{"nothing", std::nullopt, std::nullopt},
                                           {"a suggestion", "ann@example.com", EmailSel::suggestion("ann@example.com")},
                                           {"typed earlier", "other@example.com", EmailSel::custom("other@example.com")},
                                           {"the relay title", relay, EmailSel::maskmail()}}) {
        Fixture f;
        f.state->emailAddressSuggestions = {"ann@example.com"};
        f.state->emailAddress = c.email;
        f.state->name = person("Ann", "Lee");
        f.state->nameSuggestions = {person("Ann", "Lee")};
        // There are no phone suggestions in this fixture, so the number can only come back as a
        // custom one, while the name matches an entry of its list.
        f.state->phoneNumber = JWXPhoneNumber("+1 555 0100");
        f.state->sortedCredentialProviders = {ownApp, vault};
        f.state->selectedCredentialProvider = vault;
        auto model = f.model();
        EXPECT_EQ(model.selectedEmailAddress(), c.expected) << c.what;
        EXPECT_EQ(model.selectedName(), NameSel::suggestion(person("Ann", "Lee"))) << c.what;
        EXPECT_EQ(model.selectedPhoneNumber(), PhoneSel::custom(JWXPhoneNumber("+1 555 0100"))) << c.what;
        EXPECT_EQ(model.selectedCredentialProvider(), vault) << c.what;
        EXPECT_EQ(model.presentedContactIdentifier(), Request::email) << c.what;
        // No resolver has been set, so nothing has allowed the relay, and this holds even in the
        // row where the relay is already selected.
        EXPECT_FALSE(model.canUseMaskmail());
        EXPECT_TRUE(f.pane->applied.empty()) << "construction applies nothing";
    }
}

// A selection is identified by its case together with its value: the same text as a suggestion and
// as a custom entry must stay distinct, since the menu uses selections as tags.
TEST(PasskeyAccountRegistrationForm, SelectionsEqualAndHashByCaseAndValue) {
    std::hash<EmailSel> hash;
    EXPECT_EQ(EmailSel::suggestion("a"), EmailSel::suggestion("a"));
    EXPECT_NE(EmailSel::suggestion("a"), EmailSel::custom("a"));
    EXPECT_NE(EmailSel::suggestion("a"), EmailSel::suggestion("b"));
    EXPECT_EQ(EmailSel::other(), EmailSel::other());
    EXPECT_NE(EmailSel::maskmail(), EmailSel::switchContactIdentifier());
    EXPECT_EQ(hash(EmailSel::suggestion("a")), hash(EmailSel::suggestion("a")));
    // The case must take part in the hash. These two carry no value, so a hash of the value alone
    // would give both the same result.
    EXPECT_NE(hash(EmailSel::other()), hash(EmailSel::maskmail()));
    // Given and family name match the other person and only the nickname differs, so a comparison
    // of the two main parts would wrongly call the names equal.
    auto nick = person("Ann", "Lee");
    nick.nickname = "Annie";
    EXPECT_NE(NameSel::custom(person("Ann", "Lee")), NameSel::custom(nick)) << "every part of a name counts";
}

// Checks what a row shows when nothing is selected and when something is. The flag beside the text
// is false for the "Update …" prompts and true both for a real value and for a prompt backed by
// suggestions.
TEST(PasskeyAccountRegistrationForm, CurrentValueTextsAndColours) {
    struct Case {
        std::size_t phoneSuggestions;
        std::optional<PhoneSel> selected;
        Model::CurrentValue expected;
    };
    // Without a selection the number of suggestions decides the prompt: one asks to confirm, three
    // ask to choose, none asks to update. A selected number wins over the suggestion, and its
    // surrounding spaces are removed, so " 555 0199 " shows as "555 0199".
    for (const Case& c : std::vector<Case>{{1, std::nullopt, {"Confirm phone number…", true}},
                                           {3, std::nullopt, {"Choose phone number…", true}},
                                           {0, std::nullopt, {"Update Phone Number", false}},
                                           {1, PhoneSel::custom(JWXPhoneNumber(" 555 0199 ")), {"555 0199", true}}}) {
        Fixture f;
        for (std::size_t i = 0; i < c.phoneSuggestions; ++i) f.state->phoneNumberSuggestions.emplace_back("555 010" + std::to_string(i));
        f.state->defaultPresentedContactIdentifier = Request::phoneNumber;
        auto model = f.model();
        // Skipped for the rows without a selection, so they test the state the model starts in and
        // not one that was cleared afterwards.
        if (c.selected) model.setSelectedPhoneNumber(c.selected);
        EXPECT_EQ(model.phoneValue(), c.expected) << c.phoneSuggestions;
    }

    Fixture f;
    f.state->forwardToEmailAddress = "ann@example.com";
    f.state->emailAddress = JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString();
    auto model = f.model();
    // The relay takes two lines, its title and the address it forwards to. The extra parentheses
    // keep the commas of the braced value from being read as separate macro arguments.
    EXPECT_EQ(model.emailValue(), (Model::CurrentValue{JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString() + "\nForward To: ann@example.com", true}));
    EXPECT_EQ(model.nameValue(), (Model::CurrentValue{"Update Name", false}));
    // The forwarding address is read from the state each time the text is made, so this change
    // shows without a new model. With no address the second line stays, ending after the colon.
    f.state->forwardToEmailAddress.reset();
    EXPECT_EQ(model.emailValue().text, JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString() + "\nForward To: ");
    model.setSelectedEmailAddress(std::nullopt);
    EXPECT_EQ(model.emailValue(), (Model::CurrentValue{"Update Email Address", false}));
}

// Each choice must reach the state, but only some affect the main button. The number of recorded
// buttons tells the two groups apart.
TEST(PasskeyAccountRegistrationForm, ChoicesGoToTheUserStateAndOnlyContactsAndProvidersApplyTheButton) {
    Fixture f;
    f.state->sortedCredentialProviders = {ownApp, vault};
    f.state->emailAddressSuggestions = {"ann@example.com"};
    auto model = f.model();

    model.setSelectedName(NameSel::custom(person("Ann", "Lee")));
    EXPECT_EQ(f.state->name, person("Ann", "Lee"));
    EXPECT_TRUE(f.pane->applied.empty()) << "a name change leaves the button";

    model.setSelectedEmailAddress(EmailSel::suggestion("ann@example.com"));
    EXPECT_EQ(f.state->emailAddress, "ann@example.com");
    // One choice of an address makes one request for the button, and the earlier name change has
    // added none.
    ASSERT_EQ(f.pane->applied.size(), 1u);

    model.setSelectedEmailAddress(EmailSel::maskmail());
    EXPECT_EQ(f.state->emailAddress, JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString());

    // The relay choice above has added to the record too, so the provider's effect is measured
    // from the count at this point and not from a number written into the test.
    const auto before = f.pane->applied.size();
    // Takes the provider from the list the model offers, as a menu would, and at() throws if the
    // second entry is missing.
    const auto vaultProvider = model.credentialProviders().at(1);
    model.setSelectedCredentialProvider(vaultProvider);
    EXPECT_EQ(f.state->selectedCredentialProvider, vault);
    EXPECT_EQ(f.state->selectedCredentialProviderExtensionIdentifier(), "org.example.Vault.AutoFill");
    ASSERT_EQ(f.pane->applied.size(), before + 1);
    // Only the newest button counts. It must be derived after the provider has been written to the
    // state, or it would still describe the one chosen before.
    EXPECT_EQ(f.pane->applied.back().action.needsAuthentication, false) << "the button follows the provider now chosen";

    // No button for the pane's selection: nothing is applied and the last one stays.
    f.pane->selected = nullptr;
    // The state is written even though the pane has no selected choice, so storing a choice does
    // not depend on a button being available. The own app is no extension and therefore has no
    // extension identifier.
    model.setSelectedCredentialProvider(HZCredentialProvider::tallykeepApp());
    EXPECT_EQ(f.state->selectedCredentialProvider, HZCredentialProvider::tallykeepApp());
    EXPECT_EQ(f.state->selectedCredentialProviderExtensionIdentifier(), std::nullopt);
    EXPECT_EQ(f.pane->applied.size(), before + 1);
}

// The "other" selection is a command and not a value: it opens the alert for its field and must
// never be stored, or the earlier choice would be lost when the user cancels.
TEST(PasskeyAccountRegistrationForm, OtherOpensTheAlertAndKeepsThePreviousChoice) {
    struct Case {
        UserInputAlert::Context context;
        std::function<void(Model&)> chooseOther;
        // Looks at the model's selection and at the state together, because leaving only one of
        // them unchanged would let the form and the registration disagree.
        std::function<bool(const Model&, const JWXPasskeyAccountRegistrationUserState&)> previousKept;
    };
    const std::vector<Case> cases{
        {UserInputAlert::Context::name, [](Model& m) { m.setSelectedName(NameSel::other()); },
         [](const Model& m, const auto& s) { return m.selectedName() == NameSel::custom(person("Bo", "")) && s.name == person("Bo", ""); }},
        {UserInputAlert::Context::emailAddress, [](Model& m) { m.setSelectedEmailAddress(EmailSel::other()); },
         [](const Model& m, const auto& s) { return m.selectedEmailAddress() == EmailSel::custom("bo@example.com") && s.emailAddress == "bo@example.com"; }},
        {UserInputAlert::Context::phoneNumber, [](Model& m) { m.setSelectedPhoneNumber(PhoneSel::other()); },
         [](const Model& m, const auto& s) { return m.selectedPhoneNumber() == PhoneSel::custom(JWXPhoneNumber("555")) && s.phoneNumber == JWXPhoneNumber("555"); }},
    };
    for (const Case& c : cases) {
        Fixture f;
        // None of the three values has a matching suggestion, so each begins as a custom
        // selection. That is the form in which previousKept expects to find it, before and after
        // the alert closes.
        f.state->name = person("Bo", "");
        f.state->emailAddress = "bo@example.com";
        f.state->phoneNumber = JWXPhoneNumber("555");
        auto model = f.model();
        c.chooseOther(model);
        EXPECT_TRUE(model.userInputAlertIsPresented());
        EXPECT_EQ(model.userInputAlertContext(), c.context);
        EXPECT_TRUE(c.previousKept(model, *f.state));
        // Cancelling closes the alert and changes nothing.
        model.setUserInputAlertIsPresented(false);
        EXPECT_TRUE(c.previousKept(model, *f.state));
    }

    // A typed value becomes a suggestion when the list holds it, a custom value otherwise; the
    // relay title typed in selects the relay option.
    Fixture f;
    f.state->nameSuggestions = {person("Ann", "Lee")};
    f.state->phoneNumberSuggestions = {JWXPhoneNumber("555 0100")};
    auto model = f.model();
    // The type of the submitted value decides the field: a PersonName goes to the name, a string
    // to the e-mail address and a JWXPhoneNumber to the phone. No alert has to be open for this.
    // The typed name parts are turned into name components first, so they can equal a listed
    // suggestion.
    model.submitUserInput(UserInputAlert::PersonName{"Ann", "Lee"});
    EXPECT_EQ(model.selectedName(), NameSel::suggestion(person("Ann", "Lee")));
    model.submitUserInput(std::string("zed@example.com"));
    EXPECT_EQ(model.selectedEmailAddress(), EmailSel::custom("zed@example.com"));
    EXPECT_EQ(f.state->emailAddress, "zed@example.com");
    model.submitUserInput(JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString());
    EXPECT_EQ(model.selectedEmailAddress(), EmailSel::maskmail());
    model.submitUserInput(JWXPhoneNumber("555 0100"));
    EXPECT_EQ(model.selectedPhoneNumber(), PhoneSel::suggestion(JWXPhoneNumber("555 0100")));
    EXPECT_EQ(f.state->phoneNumber, JWXPhoneNumber("555 0100"));
}

// A registration carries one contact, so switching kinds must fill one field and clear the other,
// in the model as well as in the state. Leaving the old value behind would hand over both.
TEST(PasskeyAccountRegistrationForm, SwitchingTheContactKindMovesTheStateAcross) {
    {
        Fixture f;
        f.state->emailAddressSuggestions = {"ann@example.com"};
        f.state->emailAddress = "ann@example.com";
        f.state->phoneNumberSuggestions = {JWXPhoneNumber("555 0100"), JWXPhoneNumber("555 0101")};
        auto model = f.model();
        // Like "other", the switch is a command sent through the setter. Afterwards the e-mail
        // selection is empty and does not hold the switch itself, and of the two phone suggestions
        // the first, 555 0100, is selected.
        model.setSelectedEmailAddress(EmailSel::switchContactIdentifier());
        EXPECT_EQ(model.presentedContactIdentifier(), Request::phoneNumber);
        EXPECT_EQ(model.selectedPhoneNumber(), PhoneSel::suggestion(JWXPhoneNumber("555 0100")));
        EXPECT_EQ(model.selectedEmailAddress(), std::nullopt);
        EXPECT_EQ(f.state->phoneNumber, JWXPhoneNumber("555 0100"));
        EXPECT_EQ(f.state->emailAddress, std::nullopt);
        EXPECT_FALSE(f.pane->applied.empty());

        // The way back works the same: the address is selected again as a suggestion and the
        // number is cleared, although a moment ago the state held no address at all.
        model.setSelectedPhoneNumber(PhoneSel::switchContactIdentifier());
        EXPECT_EQ(model.presentedContactIdentifier(), Request::email);
        EXPECT_EQ(model.selectedEmailAddress(), EmailSel::suggestion("ann@example.com"));
        EXPECT_EQ(f.state->emailAddress, "ann@example.com");
        EXPECT_EQ(f.state->phoneNumber, std::nullopt);
    }
    // No phone suggestions: the phone row asks for one and the state holds neither contact.
    Fixture f;
    f.state->emailAddress = "ann@example.com";
    auto model = f.model();
    // The old address is cleared even though there is no number to take its place, so after this
    // switch the registration has no contact until the user enters one.
    model.setSelectedEmailAddress(EmailSel::switchContactIdentifier());
    EXPECT_EQ(model.phoneValue(), (Model::CurrentValue{"Update Phone Number", false}));
    EXPECT_EQ(f.state->emailAddress, std::nullopt);
    EXPECT_EQ(f.state->phoneNumber, std::nullopt);
}

TEST(PasskeyAccountRegistrationForm, TheRowsFollowTheRequestAndTheState) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        const char* what;
        bool requestsName;
        std::vector<Request> accepted;
        // Which contact row appears depends on this value, not on the accepted kinds alone: the
        // last case accepts e-mail but presents none and shows no contact row.
        std::optional<Request> presented;
        std::vector<HZCredentialProvider> providers;
        bool name, email, phone, provider, switchOption;
    };
    // The provider row is missing only where the own app stands alone; an empty list and a lone
    // third-party provider both show it. The switch option needs two accepted kinds and a contact
    // row to sit in, so it appears in the second and third cases.
    for (const Case& c : std::vector<Case>{
             {"e-mail only, own app alone", false, {Request::email}, Request::email, {ownApp}, false, true, false, false, false},
             {"name and both kinds", true, {Request::email, Request::phoneNumber}, Request::email, {ownApp, vault}, true, true, false, true, true},
             {"phone shown", false, {Request::phoneNumber, Request::email}, Request::phoneNumber, {}, false, false, true, true, true},
             {"no contact row", false, {Request::email}, std::nullopt, {vault}, false, false, false, true, false},
         }) {
        Fixture f;
        f.options->shouldRequestName = c.requestsName;
        f.options->acceptedContactIdentifiers = c.accepted;
        f.state->defaultPresentedContactIdentifier = c.presented;
        f.state->sortedCredentialProviders = c.providers;
        // A name is present in every case, so where the name row is missing it is because the
        // request did not ask for one and not because there was nothing to show.
        f.state->name = person("Ann", "Lee");
        Inspector ui(VXPasskeyAccountRegistrationContentView{f.choice(), f.pane});
        EXPECT_EQ(ui.byId("PasskeyRegistrationNameRow").exists(), c.name) << c.what;
        EXPECT_EQ(ui.byId("PasskeyRegistrationEmailRow").exists(), c.email) << c.what;
        EXPECT_EQ(ui.byId("PasskeyRegistrationPhoneRow").exists(), c.phone) << c.what;
        EXPECT_EQ(ui.byId("CredentialProviderPicker").exists(), c.provider) << c.what;
        // The option names the kind that is not shown, so which of the two texts appears changes
        // with the case and either will do.
        EXPECT_EQ(ui.byText("Use Phone Number").exists() || ui.byText("Use Email").exists(), c.switchOption) << c.what;
    }
}

TEST(PasskeyAccountRegistrationForm, TheMenusOfferTheSuggestionsOtherAndTheRelayOnceItIsAllowed) {
    outside::dispatch::TestScheduler scheduler;
    Fixture f;
    f.options->shouldRequestName = true;
    std::function<void(bool)> answer;
    // Keeps the completion instead of calling it, which lets the test look at the menu while the
    // question about the relay is still open.
    f.state->canUseMaskmailResolver = [&answer](std::function<void(bool)> completion) { answer = std::move(completion); };
    Inspector ui(VXPasskeyAccountRegistrationContentView{f.choice(), f.pane});
    EXPECT_TRUE(ui.byText("Enter Email Address…")) << "nothing chosen and nothing to suggest";
    EXPECT_TRUE(ui.byText("Enter Name…"));
    EXPECT_FALSE(ui.byText("Create a random address that forwards to your inbox.").exists()) << "not before the answer";
    // The resolver must have been called while the view was built. Calling an empty function on
    // the next line would throw.
    ASSERT_TRUE(answer);
    answer(true);
    // The answer does not reach the menu by itself: the queued work has to run first, and then the
    // inspector has to build the view again to see the new option.
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(ui.byText(JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString() + "\nCreate a random address that forwards to your inbox."));

    // A custom address is listed first, above the suggestions, and the last option reads "Other…".
    Fixture g;
    g.state->emailAddressSuggestions = {"ann@example.com"};
    g.state->emailAddress = "zed@example.com";
    Inspector other(VXPasskeyAccountRegistrationContentView{g.choice(), g.pane});
    // With a suggestion or a value at hand the free entry is called "Other…". The longer "Enter
    // Email Address…" belongs to a menu that has neither, as in the first half of this test.
    EXPECT_TRUE(other.byText("Other…"));
    EXPECT_FALSE(other.byText("Enter Email Address…").exists());
    EXPECT_EQ(other.byId("PasskeyRegistrationEmailRow").byId("FieldCellDetail").text(), "zed@example.com");
    const auto options = other.byId("PasskeyRegistrationEmailRow").byKind(Kind::picker).allByKind(Kind::text);
    std::vector<std::string> texts;
    for (const auto& option : options) texts.push_back(option.text());
    const auto custom = std::find(texts.begin(), texts.end(), "zed@example.com");
    const auto suggested = std::find(texts.begin(), texts.end(), "ann@example.com");
    // Both searches must succeed before the positions are compared; a missing text gives the end
    // position, which could make the order look right by accident.
    ASSERT_NE(suggested, texts.end());
    ASSERT_NE(custom, texts.end());
    EXPECT_LT(custom, suggested);

    // Choosing in the menu writes the state.
    ASSERT_TRUE(other.byId("PasskeyRegistrationEmailRow").byKind(Kind::picker).choose(
        AnyTag(std::optional<EmailSel>(EmailSel::suggestion("ann@example.com")))));
    // The option is picked by its tag, an optional selection of the same type the menu is bound
    // to, and the address in the state changes from the custom one to the suggestion.
    EXPECT_EQ(g.state->emailAddress, "ann@example.com");
}

// The e-mail menu groups its options in up to three sections (the addresses with Other…, the
// relay, the switch to a phone number), the phone menu in up to two, the name menu in one.
TEST(PasskeyAccountRegistrationForm, TheMenusGroupTheirOptionsInSections) {
    outside::dispatch::TestScheduler scheduler;
    // Reads one row's menu as a list of sections, each a list of its option texts, so a single
    // comparison covers the grouping, the order and the wording.
    auto sectionTexts = [](Inspector& ui, const char* row) {
        std::vector<std::vector<std::string>> sections;
        for (const auto& section : ui.byId(row).byKind(Kind::picker).allByKind(Kind::section)) {
            std::vector<std::string> texts;
            for (const auto& option : section.children()) texts.push_back(option.text());
            sections.push_back(texts);
        }
        return sections;
    };
    const std::string relay = JWXPasskeyAccountRegistrationUserState::maskmailLocalizedString() + "\nCreate a random address that forwards to your inbox.";
    struct Case {
        const char* what;
        std::vector<Request> accepted;
        bool relayAllowed;
        std::vector<std::vector<std::string>> email;
    };
    // The relay and the switch each have a section of their own, which disappears completely when
    // the option does not apply. The first case has 2 + 1 + 1 = 4 options in three sections, the
    // second has 2 in one.
    const Case cases[] = {
        {"both kinds, relay allowed", {Request::email, Request::phoneNumber}, true, {{"ann@example.com", "Other…"}, {relay}, {"Use Phone Number"}}},
        {"e-mail only, no relay", {Request::email}, false, {{"ann@example.com", "Other…"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.options->shouldRequestName = true;
        f.options->acceptedContactIdentifiers = c.accepted;
        f.state->emailAddressSuggestions = {"ann@example.com"};
        // Answers immediately, inside the call, unlike the resolver in the previous test. The flag
        // is captured by value. The scheduler still has to run and the view has to be updated
        // before the menu is read.
        f.state->canUseMaskmailResolver = [allowed = c.relayAllowed](std::function<void(bool)> completion) { completion(allowed); };
        Inspector ui(VXPasskeyAccountRegistrationContentView{f.choice(), f.pane});
        scheduler.runUntilIdle();
        ui.update();
        EXPECT_EQ(sectionTexts(ui, "PasskeyRegistrationEmailRow"), c.email);
        // With no name and no suggestions the menu holds the entry prompt alone, and it has no
        // switch because a name has no other kind to change to.
        EXPECT_EQ(sectionTexts(ui, "PasskeyRegistrationNameRow"), (std::vector<std::vector<std::string>>{{"Enter Name…"}}));
        // The options are chosen across the sections by their tags.
        ASSERT_EQ(ui.byId("PasskeyRegistrationEmailRow").byKind(Kind::picker)->options().size(), c.email.size() == 3 ? 4u : 2u);
    }
    // There is no suggestion and no number here, yet the phone menu calls its free entry "Other…",
    // where the name menu above says "Enter Name…" in the same situation.
    Fixture phone;
    phone.state->defaultPresentedContactIdentifier = Request::phoneNumber;
    Inspector ui(VXPasskeyAccountRegistrationContentView{phone.choice(), phone.pane});
    EXPECT_EQ(sectionTexts(ui, "PasskeyRegistrationPhoneRow"), (std::vector<std::vector<std::string>>{{"Other…"}, {"Use Email"}}));
    // The tag wraps the selection in an optional, since the menu's value may also be empty. A tag
    // of the bare selection type would be a different type from the one the options use.
    ASSERT_TRUE(ui.byId("PasskeyRegistrationPhoneRow").byKind(Kind::picker).choose(AnyTag(std::optional<PhoneSel>(PhoneSel::switchContactIdentifier()))));
    EXPECT_TRUE(ui.byId("PasskeyRegistrationEmailRow")) << "the switch in the second section is chosen like any option";
}

}  // namespace
