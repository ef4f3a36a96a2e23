/*
 * Offers a generated password when an empty new-password field gets focus, and fills it into the
 * page once the person accepts. A focus goes through a form check, an origin check and password
 * generation, then waits for the controller's document mark before present() stores everything in
 * open_ and opens the panel. open_ is the single record of the current offer: the scene draws from
 * it, performAction() acts on it and close() clears it. Callbacks that outlive a call hold the
 * object weakly, so a late answer or button press after its destruction does nothing.
 */
#include "Hosts/Browser/BrowserStrongPasswordOffer.h"

#include "Hosts/Browser/BrowserAccountPicker.h"
#include "Lockwell/BrowserPanels/VXLumoraAutoFillStrongPasswordView.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/PasswordRules/PasswordRuleSet.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside;
using outside::marrowin::PasswordRequirements;
using outside::marrowin::PasswordRuleSet;

namespace lumora::browser {

namespace {

// The new password field of a sign-up or change-password form.
bool offersStrongPassword(const KRTFormMetadata& form, const KRTFormControlMetadata& control) {
    // Login forms and other form types end here, before a password is generated.
    if (form.formType != KRTAutoFillFormType::NewAccount && form.formType != KRTAutoFillFormType::ChangePassword) return false;
    // The form's passwordElementID must be present and name this control, so focusing the
    // confirmation field makes no offer. A field that already holds text is left alone too. fill()
    // relies on the first condition when it dereferences passwordElementID.
    return form.passwordElementID && control.controlUniqueID == *form.passwordElementID && control.value.empty();
}

// Absent, empty and unparsable rules all come back as none, so the caller can treat them alike and
// still generate a password.
std::optional<PasswordRuleSet> pageRules(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    auto parsed = parsePasswordRules(*text);
    if (!parsed) return std::nullopt;
    return *parsed;
}

}  // namespace

std::shared_ptr<BrowserStrongPasswordOffer> BrowserStrongPasswordOffer::make(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller,
                                                                             std::shared_ptr<KRTPasswordGenerationManager> generator) {
    // The constructor is private, which rules out make_shared here. The object must be owned by a
    // shared_ptr all the same, because scene(), the focus handler and fill() take
    // weak_from_this(), which would be empty otherwise.
    return std::shared_ptr<BrowserStrongPasswordOffer>(new BrowserStrongPasswordOffer(std::move(controller), std::move(generator)));
}

// A null generator is replaced by a new one, so generator_ can be used without a check. The
// controller has no such fallback and must be given.
BrowserStrongPasswordOffer::BrowserStrongPasswordOffer(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller,
                                                       std::shared_ptr<KRTPasswordGenerationManager> generator)
    : controller_(std::move(controller)),
      generator_(generator ? std::move(generator) : std::make_shared<KRTPasswordGenerationManager>()),
      panel_(std::make_shared<VXLumoraAutoFillStrongPasswordViewConfigurationProvider>()) {}

BrowserStrongPasswordOffer::~BrowserStrongPasswordOffer() = default;

PasswordRequirements BrowserStrongPasswordOffer::requirementsForField(const KRTFormMetadata& form, const KRTFormControlMetadata& field) {
    std::optional<PasswordRuleSet> rules = pageRules(field.passwordRules);
    if (form.confirmPasswordElementID) {
        if (const auto* confirmation = form.control(*form.confirmPasswordElementID)) {
            auto more = pageRules(confirmation->passwordRules);
            // With rules on both fields the two sets are merged; with rules on the confirmation
            // field alone, those are used as they are. For example, a field without rules whose
            // confirmation field carries some still yields a rule set.
            if (more) rules = rules ? mergePasswordRuleSet(*rules, *more) : *more;
        }
    }
    PasswordRequirements requirements;
    requirements.passwordRuleSet = rules;
    // An absent, zero or negative maximum becomes 0, so -1 gives 0 while 20 stays 20.
    requirements.maxLength = field.maxLength && *field.maxLength > 0 ? *field.maxLength : 0;
    return requirements;
}

std::optional<std::string> BrowserStrongPasswordOffer::originOfFrame(const FrameInfo& frame) {
    const std::string& text = frame.securityOrigin.empty() || frame.securityOrigin == "null" ? frame.url : frame.securityOrigin;
    std::string origin = KRTAutoFillOriginOf(text);
    // Only web origins count. A frame showing a file or a blank page yields none, and the focus
    // handler then makes no offer.
    if (!origin.starts_with("https://") && !origin.starts_with("http://")) return std::nullopt;
    return origin;
}

ui::Scene BrowserStrongPasswordOffer::scene() {
    std::weak_ptr<BrowserStrongPasswordOffer> weak = weak_from_this();
    return ui::Scene::WindowGroup(KRTLookUpLocalizedString("Strong Password"), kSceneID, [weak] {
        auto self = weak.lock();
        // The builder can run while nothing is offered, and then draws an empty element. This is
        // why present() fills open_ before it opens the window.
        if (!self || !self->open_) return ui::Element();
        // The view's closures get a weak reference as well; a strong one would let the panel keep
        // the offer alive.
        std::weak_ptr<BrowserStrongPasswordOffer> inner = self;
        return ui::Element(VXLumoraAutoFillStrongPasswordView{
            [inner](VXLumoraAutoFillStrongPasswordViewAction action) {
                // Acted on in a later turn: the window may close, and it is the one pressed in.
                dispatch::Queue::main()->async([inner, action] {
                    if (auto offer = inner.lock()) offer->performAction(action);
                });
            },
            self->panel_,
            ui::Binding<HZCredentialProvider>(
                [inner] {
                    auto offer = inner.lock();
                    // The binding must return some provider even after the offer is gone, so it
                    // falls back to the same value selectedProvider_ starts with.
                    return offer ? offer->selectedProvider_ : HZCredentialProvider::tallykeepApp();
                },
                [inner](HZCredentialProvider provider) {
                    if (auto offer = inner.lock()) offer->selectedProvider_ = std::move(provider);
                })});
    });
}

void BrowserStrongPasswordOffer::setWindows(ui::AppHost* host, ui::qt::Application* windows) { panels_ = {host, windows}; }

// Held weakly: the offer does not keep a tab's web view alive, and each use locks it first and
// gives up if it is gone.
void BrowserStrongPasswordOffer::attach(const WebViewPtr& webView) { view_ = webView; }

std::optional<std::string> BrowserStrongPasswordOffer::offeredPassword() const {
    return open_ ? std::optional<std::string>(open_->password) : std::nullopt;
}

void BrowserStrongPasswordOffer::textFieldFocusedWithFrameInfo(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control) {
    if (!offersStrongPassword(form, control)) return;
    // Focusing the field again while its panel is open keeps the panel and its password. Without
    // this, clicking back into the field would replace the password the person is looking at.
    if (open_ && open_->frame.frameID == frame.frameID && open_->form.formID == form.formID) return;
    auto origin = originOfFrame(frame);
    auto view = view_.lock();
    if (!origin || !view) return;
    // Generated before the mark is requested and carried through the callback, so the password
    // shown is the one made for this field's requirements. An empty result means no offer.
    const std::string password = generator_->generatedPasswordMatchingRequirements(requirementsForField(form, control));
    if (password.empty()) return;
    // The document the person saw the form in: the fill goes to that one only. A later focus
    // supersedes this one.
    const std::uint64_t focus = ++focuses_;
    std::weak_ptr<BrowserStrongPasswordOffer> weak = weak_from_this();
    // The answer arrives later and counts only if no newer eligible focus came in between. If
    // focus 1 is still waiting when focus 2 starts, focuses_ is 2 and the answer for 1 is dropped.
    // A failed mark also ends the offer, as the fill could not be tied to a document.
    controller_->documentMark(frame, view, [weak, focus, frame, form, origin = *origin, password](Result<std::string> mark) {
        auto self = weak.lock();
        if (!self || focus != self->focuses_ || !mark) return;
        self->present(frame, form, origin, *mark, password);
    });
}

void BrowserStrongPasswordOffer::present(const FrameInfo& frame, const KRTFormMetadata& form, std::string origin, std::string mark,
                                         std::string password) {
    // Drops an offer still open for another form, so one panel at most stands for one open_.
    close();
    using Configuration = VXLumoraAutoFillStrongPasswordViewConfiguration;
    Configuration configuration;
    configuration.titleString = KRTLookUpLocalizedString("Strong Password");
    configuration.bodyString = KRTLookUpLocalizedString(
        "Lumora made a strong password for this website. Continue to use it; you can save it when you submit the form.");
    configuration.buttons = {Configuration::Button::notNow, Configuration::Button::continue_};
    configuration.placement = Configuration::Placement::default_;
    panel_->configuration.set(configuration);
    panel_->headerIcon.set(HZTarnIcon::symbol("key.fill"));
    open_ = Open{frame, form, std::move(origin), std::move(mark), std::move(password)};
    report("AutoFill: offering a strong password for " + open_->origin);
    panels_.open(kSceneID, 490, 260);
    if (onShown) onShown();
}

void BrowserStrongPasswordOffer::performAction(std::int64_t action) {
    // Presses are handled a turn late, so the offer may already be closed. Of two quick presses on
    // Continue, the first fills and clears open_, and the second stops here.
    if (!open_) return;
    // Every action other than Continue counts as declining.
    if (action == VXLumoraAutoFillStrongPasswordViewActionContinue) return fill();
    report("AutoFill: the strong password was not used");
    close();
}

void BrowserStrongPasswordOffer::fill() {
    // Copied first, because close() resets open_ and the values are still needed for the fill and
    // its callback.
    const Open target = *open_;
    close();
    auto view = view_.lock();
    if (!view) return;
    Value::Dictionary values;
    values[*target.form.passwordElementID] = Value(target.password);
    // Both fields get the same password, so the page's comparison of the two succeeds.
    if (target.form.confirmPasswordElementID) values[*target.form.confirmPasswordElementID] = Value(target.password);
    KRTAutoFillJavaScriptInjectionController::FillOptions options;
    options.documentMark = target.documentMark;
    options.onlyShownControls = true;
    options.focusFieldAfterFilling = false;
    std::weak_ptr<BrowserStrongPasswordOffer> weak = weak_from_this();
    controller_->autoFillFormWithValues(target.frame, view, target.origin, values, options, [weak, target](Result<KRTAutoFillFillResult> filled) {
        auto self = weak.lock();
        if (!self) return;
        if (filled) {
            self->report("AutoFill: filled a strong password into the form in " + target.frame.url);
            if (self->onPasswordFilled) self->onPasswordFilled(target.origin, target.password);
        } else {
            self->report("AutoFill: the strong password was not filled: " + fillRefusalText(filled.error()));
        }
        // Called for success and failure alike, and after onPasswordFilled, so a listener here
        // finds the password already handed over.
        if (self->onFilled) self->onFilled(filled);
    });
}

void BrowserStrongPasswordOffer::close() {
    // Cleared before the window closes, so a redraw in between finds no offer. Calling this with
    // nothing open is harmless to the state, which present() relies on.
    open_.reset();
    panels_.close(kSceneID);
}

void BrowserStrongPasswordOffer::report(const std::string& line) const {
    if (onReport) onReport(line);
}

}  // namespace lumora::browser
