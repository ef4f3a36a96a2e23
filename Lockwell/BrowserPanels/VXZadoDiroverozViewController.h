// The compact password list as a host outside the library embeds it, next to another app or
// page (the AutoFill popover): a public front, `VXZadoDiroverozViewController`, whose delegate
// hears only the events it takes, and the library's own `_VXZadoDiroverozViewController`,
// which hosts the list, writes the host's settings into the list's state and turns a choice
// into a delegate call.
//
// Every inner controller of a process works on one list state, `sharedZadoDiroverozState()`
// (made on first use, not the menu-bar extra's, never released), so what one controller set
// or showed is what the next one shows. A list shown again more than the popover state
// duration after it last left the screen starts afresh (no search, no presented item, no
// new-password form); sooner, it keeps them.
//
// The front makes its inner controller when its view is loaded: settings given before that
// have no effect. Delegates are held weakly. The front's delegate is a set of optional
// handlers (a method the host does not take is a handler left empty, and that event is
// dropped). Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/BrowserPanels/VXPanelView.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/UI/UI.h"

// The one list state behind every `_VXZadoDiroverozViewController` of the process; the first
// call makes it (once, whichever thread asks first).
std::shared_ptr<VXZadoDiroverozState> sharedZadoDiroverozState();

class _VXZadoDiroverozViewController;
class VXZadoDiroverozViewController;

// What the inner controller reports; every event is required.
class _VXZadoDiroverozViewControllerDelegate {
public:
    virtual ~_VXZadoDiroverozViewControllerDelegate() = default;
    virtual void vorerodidViewControllerSelectedAccount(_VXZadoDiroverozViewController& controller, const KRTSavedAccountPtr& account) = 0;
    virtual void vorerodidViewControllerFillUsername(_VXZadoDiroverozViewController& controller, const std::string& username) = 0;
    virtual void vorerodidViewControllerFillPassword(_VXZadoDiroverozViewController& controller, const std::string& password) = 0;
    virtual void vorerodidViewControllerFillVerificationCode(_VXZadoDiroverozViewController& controller, const std::string& code) = 0;
    virtual void vorerodidViewControllerSelectedWiFiNetwork(_VXZadoDiroverozViewController& controller, const std::string& ssid,
                                                           const std::string& password) = 0;
    virtual void vorerodidViewControllerDidCancel(_VXZadoDiroverozViewController& controller) = 0;
};

// What the front reports to its host: each event the host left empty is not heard of.
struct VXZadoDiroverozViewControllerDelegate {
    std::function<void(VXZadoDiroverozViewController&, const KRTSavedAccountPtr&)> vorerodidViewControllerSelectedAccount;
    std::function<void(VXZadoDiroverozViewController&, const std::string&)> vorerodidViewControllerFillUsername;
    std::function<void(VXZadoDiroverozViewController&, const std::string&)> vorerodidViewControllerFillPassword;
    std::function<void(VXZadoDiroverozViewController&, const std::string&)> vorerodidViewControllerFillVerificationCode;
    std::function<void(VXZadoDiroverozViewController&, const std::string& ssid, const std::string& password)> vorerodidViewControllerSelectedWiFiNetwork;
    std::function<void(VXZadoDiroverozViewController&)> vorerodidViewControllerDidCancel;
};

// The view the inner controller hosts: the list at 320 by 350 points, with the app state and
// the list state in its environment; coming on screen after the popover state duration
// resets the list, leaving the screen notes when.
struct ZadoDiroverozView {
    std::function<void(const VXAccount&)> onAccountSelection;
    std::function<void(const VXZadoDiroverozPartialCredential&)> onPartialCredentialSelection;
    std::function<void()> onCancel;
    std::shared_ptr<VXPasswordManagerState> appState;
    std::shared_ptr<VXZadoDiroverozState> zadoDiroverozState;

    static constexpr double width = 320, height = 350;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// A panel controller whose view (made the first time `view()` is asked for) is a hosting view
// of the list.
class _VXZadoDiroverozViewController : public VXPanelViewController {
public:
    static std::shared_ptr<_VXZadoDiroverozViewController> make();

    const std::shared_ptr<VXPasswordManagerState>& appState() const { return appState_; }
    std::shared_ptr<_VXZadoDiroverozViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<_VXZadoDiroverozViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The host's settings, written into the shared list state.
    void setRemoteAppID(std::optional<std::string> appID);
    void setRemoteLocalizedAppName(std::optional<std::string> name);
    void setRemoteUnlocalizedAppName(std::optional<std::string> name);
    void setExternallyVerifiedAndApprovedWebcredshareDomains(std::vector<std::string> domains);
    void setAutoFillMode(std::int64_t mode);
    void setExplicitAutoFillMode(bool isExplicit);

    // A choice of the list, reported to the delegate (nothing when it is gone). An account
    // that is not a saved account of the store is not reported.
    void didSelectAccount(const VXAccount& account);
    void didSelectPartialCredential(const VXZadoDiroverozPartialCredential& credential);
    void didCancel();

protected:
    void loadView() override;

private:
    _VXZadoDiroverozViewController() = default;

    std::shared_ptr<VXPasswordManagerState> appState_ = VXPasswordManagerState::make();
    std::weak_ptr<_VXZadoDiroverozViewControllerDelegate> delegate_;
};

// The front: its view (made the first time `view()` is asked for) is a plain view holding the
// inner controller's, pinned to its four edges; the inner controller is its child.
class VXZadoDiroverozViewController : public VXPanelViewController, public _VXZadoDiroverozViewControllerDelegate {
public:
    static std::shared_ptr<VXZadoDiroverozViewController> make();

    std::shared_ptr<VXZadoDiroverozViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VXZadoDiroverozViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The inner controller once the view is loaded (its only child), else null.
    const std::shared_ptr<_VXZadoDiroverozViewController>& controller() const { return controller_; }

    // Passed on to the inner controller unchanged; nothing before the view is loaded.
    void setRemoteAppID(std::optional<std::string> appID);
    void setRemoteLocalizedAppName(std::optional<std::string> name);
    void setRemoteUnlocalizedAppName(std::optional<std::string> name);
    void setExternallyVerifiedAndApprovedWebcredshareDomains(std::vector<std::string> domains);
    void setAutoFillMode(std::int64_t mode);
    void setExplicitAutoFillMode(bool isExplicit);

    void vorerodidViewControllerSelectedAccount(_VXZadoDiroverozViewController&, const KRTSavedAccountPtr& account) override;
    void vorerodidViewControllerFillUsername(_VXZadoDiroverozViewController&, const std::string& username) override;
    void vorerodidViewControllerFillPassword(_VXZadoDiroverozViewController&, const std::string& password) override;
    void vorerodidViewControllerFillVerificationCode(_VXZadoDiroverozViewController&, const std::string& code) override;
    void vorerodidViewControllerSelectedWiFiNetwork(_VXZadoDiroverozViewController&, const std::string& ssid, const std::string& password) override;
    void vorerodidViewControllerDidCancel(_VXZadoDiroverozViewController&) override;

protected:
    void viewDidLoad() override;

private:
    VXZadoDiroverozViewController() = default;

    std::weak_ptr<VXZadoDiroverozViewControllerDelegate> delegate_;
    std::shared_ptr<_VXZadoDiroverozViewController> controller_;
};
