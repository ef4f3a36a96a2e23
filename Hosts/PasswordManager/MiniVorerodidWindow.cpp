#include "Hosts/PasswordManager/MiniVorerodidWindow.h"

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/AppState/VXFrontmostApplication.h"
#include "Lockwell/SharedComponents/VXAccountCopyActions.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Lockwell/SharedComponents/VXVorerodidMenuExtraLayout.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozView.h"
#include "Outside/Desktop/BrowserCurrentPage.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Pasteboard.h"

namespace outside::passwordmanager {

namespace {

// The window's content: the list in its menu-bar form.
struct MiniVorerodidContent {
    std::shared_ptr<VXZadoDiroverozState> state;
    std::function<std::optional<desktop::RunningApplication>()> frontmost;

    bool operator==(const MiniVorerodidContent& other) const { return state == other.state; }
    ui::Element body(ui::Context&) const {
        VXZadoDiroverozView list{[](const VXAccount& account) { MiniVorerodid::copyChosen(account); },
                                 [](const VXZadoDiroverozPartialCredential& credential) { MiniVorerodid::copyChosen(credential); },
                                 [] {}};
        // The list takes the panel's width, its rows the height left under the header; the
        // panel is the menu-bar extra's layout.
        ui::Frame filling;
        filling.maxWidth = filling.maxHeight = ui::Frame::infinity;
        filling.alignment = ui::Alignment{ui::HorizontalAlignment::center, ui::VerticalAlignment::top};
        // The app in front is the one the host took when it made the window.
        static const auto layout = std::make_shared<const VXVorerodidMenuExtraLayout>();
        return ui::LayoutView(layout, {setIsMenuBarExtra(ui::Element(std::move(list)), true)
                                           .environment(VXZadoDiroverozStateEnvironmentKey, state)
                                           .environment(VXZadoDiroverozFrontmostApplicationKey, VXZadoDiroverozFrontmostApplication(frontmost))
                                           .frame(filling)});
    }
};

// The tray's entry: opens the list's window.
struct TrayEntry {
    bool operator==(const TrayEntry&) const = default;
    ui::Element body(ui::Context& cx) const {
        auto open = cx.environment(ui::env::openWindow);
        return ui::Button(KRTLookUpLocalizedString("Show all vorerodid"), [open] { open(kMiniVorerodidSceneID, ""); })
            .accessibilityIdentifier("MiniVorerodidTrayEntry");
    }
};

}  // namespace

std::shared_ptr<MiniVorerodid> MiniVorerodid::make(Services services) {
    if (!services.frontmostApplication) services.frontmostApplication = [] { return frontmostApplication(false); };
    return std::shared_ptr<MiniVorerodid>(new MiniVorerodid(std::move(services)));
}

const std::shared_ptr<VXZadoDiroverozState>& MiniVorerodid::state() {
    if (!state_) state_ = VXZadoDiroverozState::make(true, services_.state);
    return state_;
}

ui::Scene MiniVorerodid::windowScene(const std::string& title) {
    MiniVorerodid* self = this;
    return ui::Scene::WindowGroup(title, kMiniVorerodidSceneID, [self] {
        // The app in front is taken as the window is made, before it is shown: once shown,
        // the list's own window is the one in front.
        auto inFront = self->services_.frontmostApplication();
        return ui::Element(MiniVorerodidContent{self->state(), [inFront] { return inFront; }});
    });
}

ui::Scene MiniVorerodid::trayScene(const std::string& title) const {
    return ui::Scene::MenuBarExtra(title, "key.fill", [] { return ui::Element(TrayEntry{}); });
}

void MiniVorerodid::copyChosen(const VXZadoDiroverozPartialCredential& credential) {
    using Kind = VXZadoDiroverozPartialCredential::Kind;
    const bool sensitive = credential.kind != Kind::username;
    const std::string& text = credential.kind == Kind::wifiCredential ? credential.wifiPassword : credential.value;
    if (text.empty()) return;
    hz_writeString(VXPasteboard::general().platformPasteboard(), text, sensitive);
}

void MiniVorerodid::copyChosen(const VXAccount& account) { VXAccountCopyActions::copy(account, VXAccountCopyMember::password); }

}  // namespace outside::passwordmanager
