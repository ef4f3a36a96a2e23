#include "Keystile/RequestPanes/HZPasswordAuthenticationPaneViewController.h"

#include <chrono>
#include <functional>
#include <set>

#include "Keystile/RequestPanes/HZCredentialRequestSecurityKeyViewController.h"
#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Outside/Base/Bundle.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using PasswordPaneConfiguration = HZPasswordAuthenticationPaneViewControllerConfiguration;
using Pane = HZPasswordAuthenticationPaneViewController;

constexpr double fieldMargin = 20;
constexpr double fieldHeight = 26;
constexpr double spacingAfterField = 30;

std::string paneText(const char* key, const char* english) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, english) : std::string(english);
}

std::string fill(std::string text, std::initializer_list<std::string> arguments) {
    std::size_t from = 0;
    for (const auto& argument : arguments) {
        const auto at = text.find("%@", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

HZTarnIcon securityKeyIcon(bool alternative) { return HZTarnIcon::securityKeySymbol(alternative ? 1 : 0); }

HZTarnIcon passwordIcon(const JWXAuthorizationPresentationContext& context) {
    if (context.proxiedIconData && context.proxiedIconScale)
        return HZTarnIcon::appIcon(HZAppIcon::fromData(*context.proxiedIconData, *context.proxiedIconScale));
    std::set<std::string> providers;
    for (const auto& choice : context.loginChoices) {
        const auto* external = dynamic_cast<const JWXExternalLoginChoiceProtocol*>(choice.get());
        if (external && external->externalCredentialProviderBundleID()) providers.insert(*external->externalCredentialProviderBundleID());
    }
    if (providers.size() == 1) return HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier(*providers.begin()));
    if ((context.requestTypes & JWXAuthorizationRequestTypeZanticID) != 0 || !providers.empty())
        return HZTarnIcon::appIcon(HZAppIcon::forBundleIdentifier(context.appIdentifier));
    return HZTarnIcon::appIcon(HZAppIcon::passwordManager());
}

// Plays the shake the field's layer holds: each key frame at its share of the duration, then
// the field is back in its place and the layer lets the finished shake go.
void playShake(const TaskHandle& task, const std::weak_ptr<HZViewController>& weak) {
    // The shake is put on the layer on the main queue; start once it is there.
    task.after(std::chrono::nanoseconds(0), [task, weak] {
        auto pane = std::static_pointer_cast<Pane>(weak.lock());
        if (!pane || !pane->secureTextField()) return;
        const auto layer = pane->secureTextField()->layer;
        const auto found = layer->animations.find("shake");
        if (found == layer->animations.end() || found->second.values.empty()) return;
        const auto animation = found->second;
        const auto frames = animation.values.size();
        const auto step = frames > 1 ? animation.duration / static_cast<double>(frames - 1) : 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(step * static_cast<double>(i)));
            const double shift = animation.values[i] - layer->positionX;
            const bool last = i + 1 == frames;
            task.after(at, [weak, shift, last] {
                auto shown = std::static_pointer_cast<Pane>(weak.lock());
                if (!shown) return;
                shown->secureTextField()->offset.set(last ? 0 : shift);
                if (last) shown->secureTextField()->layer->animations.erase("shake");
            });
        }
        task.onCancel([weak] {
            if (auto shown = std::static_pointer_cast<Pane>(weak.lock())) shown->secureTextField()->offset.set(0);
        });
    });
}

// The pane's secure text field as shown.
struct PINField {
    std::weak_ptr<HZViewController> pane;
    bool operator==(const PINField& other) const { return !pane.owner_before(other.pane) && !other.pane.owner_before(pane); }
    Element body(Context& cx) const {
        auto shown = std::static_pointer_cast<Pane>(pane.lock());
        if (!shown || !shown->secureTextField()) return EmptyView();
        const auto& field = shown->secureTextField();
        const auto shakes = observe(cx, field->shakeCount);
        const double offset = observe(cx, field->offset);
        return SecureField(field->placeholderString, binding(cx, field, &HZSecureTextField::stringValue))
            .style("textContentType", field->contentType)
            .style("passwordAutoFill", field->allowsPasswordAutoFill)
            .lineLimit(static_cast<int>(field->maximumNumberOfLines))
            .font(field->font)
            .focused(binding(cx, field, &HZSecureTextField::isFirstResponder))
            .onSubmit([weak = pane] {
                if (auto target = std::static_pointer_cast<Pane>(weak.lock())) target->signIn();
            })
            .offset(offset, 0)
            .task([weak = pane](TaskHandle task) { playShake(task, weak); }, AnyTag(shakes))
            .onAppear([weak = pane] {
                if (auto target = std::static_pointer_cast<Pane>(weak.lock())) target->viewDidAppear();
            })
            .accessibilityIdentifier("HZPasswordAuthenticationPane.field");
    }
};

}  // namespace

HZPasswordAuthenticationPaneViewControllerConfiguration::HZPasswordAuthenticationPaneViewControllerConfiguration(bool securityKeyEntryForNewPIN,
                                                                                                               std::int64_t mode, std::int64_t preferredIcon)
    : persona_(securityKeyEntryForNewPIN ? HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN : HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPIN),
      icon_(securityKeyIcon(preferredIcon == HZCredentialRequestSecurityKeyPreferredIconImage)),
      contentFields_(ContentFields{ContentFields::Case::securityKey, mode, {}, 0, {}, std::nullopt}) {}

HZPasswordAuthenticationPaneViewControllerConfiguration::HZPasswordAuthenticationPaneViewControllerConfiguration(std::uint64_t persona,
                                                                                                               const JWXAuthorizationPresentationContext& context)
    : persona_(persona), overrideTitle_(HZCredentialRequestSecurityKeyStringUtilities::override(context.overrideTitle)) {
    if (persona <= HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN) {
        icon_ = securityKeyIcon(context.useAlternativeSecurityKeysIcon);
        contentFields_ = ContentFields{ContentFields::Case::securityKey, HZCredentialRequestSecurityKeyStringUtilities::modeForPresentationContext(context), {}, 0, {}, std::nullopt};
    } else if (persona == HZPasswordAuthenticationPaneViewControllerPersonaPassword) {
        icon_ = passwordIcon(context);
        contentFields_ = ContentFields{ContentFields::Case::password, 0, context.serviceName.value_or(""), context.serviceType,
                                       context.proxiedAssociatedDomains.empty() ? std::string() : context.proxiedAssociatedDomains.front(),
                                       context.proxiedOriginDeviceName};
    }
}

std::optional<std::string> HZPasswordAuthenticationPaneViewControllerConfiguration::passwordCredentialSite() const {
    if (contentFields_ && contentFields_->kind == ContentFields::Case::password) return contentFields_->site;
    return std::nullopt;
}

std::optional<std::string> HZPasswordAuthenticationPaneViewControllerConfiguration::title() const {
    if (overrideTitle_) return overrideTitle_;
    if (!contentFields_) return std::nullopt;
    if (contentFields_->kind == ContentFields::Case::securityKey) return HZCredentialRequestSecurityKeyStringUtilities::titleWithMode(contentFields_->mode);
    const auto& content = *contentFields_;
    if (content.serviceType != JWXAuthorizationServiceTypeApp && content.serviceType != JWXAuthorizationServiceTypeWebsite) return std::nullopt;
    const bool app = content.serviceType == JWXAuthorizationServiceTypeApp;
    if (content.proxiedOriginDeviceName)
        return fill(paneText(app ? "Enter your user name and password to sign in to “%@” on “%@”. (app)"
                                 : "Enter your user name and password to sign in to “%@” on “%@”. (website)",
                             "Enter your user name and password to sign in to “%@” on “%@”."),
                    {content.serviceName, *content.proxiedOriginDeviceName});
    return fill(paneText(app ? "Enter your user name and password to sign in to “%@”. (app)" : "Enter your user name and password to sign in to “%@”. (website)",
                         "Enter your user name and password to sign in to “%@”."),
                {content.serviceName});
}

std::optional<std::string> HZPasswordAuthenticationPaneViewControllerConfiguration::defaultSubtitle(std::uint64_t persona) {
    switch (persona) {
    case HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPIN:
        return paneText("Enter the PIN to unlock your security key.", "Enter the PIN to unlock your security key.");
    case HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPINRetry:
        return paneText("The PIN you entered was incorrect. Please try again.", "The PIN you entered was incorrect. Please try again.");
    case HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN:
        return paneText("Enter the new PIN you want to unlock your security key.", "Enter the new PIN you want to unlock your security key.");
    default:
        return std::nullopt;
    }
}

std::string HZPasswordAuthenticationPaneViewControllerConfiguration::placeholder(std::uint64_t persona) {
    switch (persona) {
    case HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN: return paneText("New PIN", "New PIN");
    case HZPasswordAuthenticationPaneViewControllerPersonaPassword: return paneText("Password", "Password");
    default: return paneText("PIN", "PIN");
    }
}

std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> HZPasswordAuthenticationPaneViewControllerConfiguration::headerConfiguration() const {
    return std::make_shared<HZCredentialRequestPaneHeaderConfiguration>(title(), defaultSubtitle(persona_), icon_);
}

std::size_t HZPasswordAuthenticationPaneViewControllerConfiguration::hashValue() const {
    std::size_t hash = std::hash<std::uint64_t>{}(persona_);
    if (icon_) hash ^= icon_->hashValue();
    if (contentFields_)
        hash ^= std::hash<std::string>{}(contentFields_->serviceName + "\n" + contentFields_->site + "\n" + contentFields_->proxiedOriginDeviceName.value_or(""))
            ^ std::hash<std::int64_t>{}(contentFields_->mode * 31 + contentFields_->serviceType) ^ static_cast<std::size_t>(contentFields_->kind);
    if (overrideTitle_) hash ^= std::hash<std::string>{}(*overrideTitle_);
    return hash;
}

void HZPasswordAuthenticationPaneViewController::viewDidLoad() {
    const auto persona = configuration_.persona();
    std::weak_ptr<HZViewController> weak = weak_from_this();
    const auto signIn = [weak] {
        if (auto pane = std::static_pointer_cast<Pane>(weak.lock())) pane->signIn();
    };
    signInButton_ = std::make_shared<HZCredentialRequestButtonContinue>();
    signInButton_->addTarget(signIn);
    if (persona == HZPasswordAuthenticationPaneViewControllerPersonaPassword) {
        signInButton_->setButtonText(paneText("Sign In (Manual password entry view controller)", "Sign In"));
        signInButton_->isEnabled.set(false);
    } else {
        signInButton_->setButtonText(paneText("Continue", "Continue"));
    }

    secureTextField_ = std::make_shared<HZSecureTextField>();
    secureTextField_->placeholderString = PasswordPaneConfiguration::placeholder(persona);
    secureTextField_->font = HZViewServiceInterfaceUtilities::headerMessageFont();
    // A security key's PIN is no saved password.
    secureTextField_->allowsPasswordAutoFill = persona != HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPIN;

    headerConfiguration_ = configuration_.headerConfiguration();
    headerPaneContext()->addHeaderWithConfiguration(headerConfiguration_);

    Element field = Element(PINField{weak})
                        .frame(std::nullopt, fieldHeight)
                        .padding(EdgeInsets{0, fieldMargin, 0, fieldMargin})
                        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity));
    const auto holder = paneHeaderStackView()->addArrangedSubview(std::move(field));
    paneHeaderStackView()->setCustomSpacing(spacingAfterField, holder);

    auto& item = *hz_navigationItem();
    item.leftBarButtonItems = {cancelBarButtonItem()};
    auto confirm = std::make_shared<HZBarButtonItem>(signInButton_->buttonText(), 0, signIn);
    confirm->setEnabled(signInButton_->isEnabled.get());
    confirm->button()->keyEquivalent.set(KeyboardShortcut::defaultAction());
    item.rightBarButtonItems = {confirm};

    headerPaneContext()->addEmptyViewWithSpacing(0);
}

void HZPasswordAuthenticationPaneViewController::viewDidAppear() {
    if (secureTextField_) secureTextField_->isFirstResponder.set(true);
}

void HZPasswordAuthenticationPaneViewController::updateWithConfiguration(const HZPasswordAuthenticationPaneViewControllerConfiguration& configuration) {
    headerConfiguration_ = configuration.headerConfiguration();
    if (headerPaneContext()) headerPaneContext()->updateHeaderWithConfiguration(headerConfiguration_);
    if (!secureTextField_) return;
    hz_shakeHorizontally(secureTextField_->layer);
    secureTextField_->shakeCount.set(secureTextField_->shakeCount.get() + 1);
}

void HZPasswordAuthenticationPaneViewController::signIn() {
    const std::string entry = secureTextField_ ? secureTextField_->stringValue.get() : std::string();
    const auto clearField = [this] {
        if (secureTextField_) secureTextField_->stringValue.set("");
    };
    if (configuration_.persona() == HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN) {
        if (!firstPINForNewPINEntry_) {
            firstPINForNewPINEntry_ = entry;
            if (headerConfiguration_)
                headerConfiguration_->setSubtitle(paneText("Confirm the new PIN you want to unlock your security key.",
                                                           "Confirm the new PIN you want to unlock your security key."));
            clearField();
            return;
        }
        if (entry != *firstPINForNewPINEntry_) {
            if (headerConfiguration_) headerConfiguration_->setSubtitle(PasswordPaneConfiguration::defaultSubtitle(HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN));
            clearField();
            firstPINForNewPINEntry_.reset();
            return;
        }
    }
    if (auto target = authenticationDelegate.lock()) target->passwordAuthenticationViewControllerCompletedWithUserEnteredPIN(*this, entry);
}
