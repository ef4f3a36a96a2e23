// The view controller of the sheet in which the person sends credentials that an app exports
// to another credential manager. The authorization library does not link this library: it
// finds the controller by the name "VXCredentialExchangeViewController" among the loaded
// classes (an HZExportViewControllerClass), creates it with the exported data (the exchange
// JSON, when the creator already has it) and the exporting app's bundle identifier, becomes
// its delegate and presents it. The controller decodes the data and hosts the sheet's view
// (VXCredentialExchangeOnboardingView), which reports to the delegate through it; the delegate
// tells a launch of the destination app from a cancel by `didLaunchDestinationApp` inside
// `viewControllerDidCancel`.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/ViewService/HZExportViewController.h"
#include "Lockwell/ImportExport/VXCredentialExchangeOnboardingView.h"

class VXCredentialExchangeViewController : public HZExportViewController {
public:
    static std::shared_ptr<VXCredentialExchangeViewController> make(std::optional<outside::Data> exportedCredentialData,
                                                                    std::string exporterBundleID);

    // Decodes the data and makes the hosted view; data that does not decode is logged and no
    // view is hosted.
    void viewDidLoad();
    // The hosted view, once loaded with data that decoded (or with none).
    const std::optional<VXCredentialExchangeOnboardingView>& hostedView() const { return hostedView_; }

    bool viewDidCancel() const { return viewDidCancel_; }
    // Set by the hosted view: true on Cancel, false on launching the destination app.
    void setViewDidCancel(bool cancelled) {
        viewDidCancel_ = cancelled;
        setDidLaunchDestinationApp(!cancelled);
    }

    outside::ui::Element body(outside::ui::Context& cx) const override;

    // The window the sheet's password prompt shows in: the host's.
    VXLocalAuthentication::Presenter presentAuthentication;

private:
    VXCredentialExchangeViewController(std::optional<outside::Data> exportedCredentialData, std::string exporterBundleID);

    bool viewDidCancel_ = false;
    bool loaded_ = false;
    std::optional<VXCredentialExchangeOnboardingView> hostedView_;
};
