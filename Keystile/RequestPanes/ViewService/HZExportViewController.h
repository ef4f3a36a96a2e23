// The base of the sheet in which the user picks the app that imports credentials exported
// through the credential exchange. It carries the exported data, the exporting app's bundle
// identifier and the delegate the sheet reports to; the password manager library's subclass
// draws it (the base has no view of its own).
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZNavigationController.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"

class HZExportViewController;

class HZExportViewControllerDelegate {
public:
    virtual ~HZExportViewControllerDelegate() = default;
    virtual void viewControllerDidCancel(HZExportViewController& exportViewController) = 0;
    virtual void userDidSelectImportingDestinationWithApplicationIdentifier(const std::string& applicationIdentifier,
                                                                          HZExportViewController& exportViewController) = 0;
    virtual void setTokenForImport(const outside::UUID& token) = 0;
    virtual void getExportedCredentialData(std::function<void(std::optional<outside::Data>)> reply) = 0;
};

class HZExportViewController : public HZViewController {
public:
    HZExportViewController(std::optional<outside::Data> exportedCredentialData, std::string exporterBundleID)
        : exportedCredentialData_(std::move(exportedCredentialData)), exporterBundleID_(std::move(exporterBundleID)) {}

    // False unless the subclass launched the importing app.
    bool didLaunchDestinationApp() const { return didLaunchDestinationApp_; }
    const std::optional<outside::Data>& exportedCredentialData() const { return exportedCredentialData_; }
    void setExportedCredentialData(std::optional<outside::Data> data) { exportedCredentialData_ = std::move(data); }
    const std::string& exporterBundleID() const { return exporterBundleID_; }

    std::weak_ptr<HZExportViewControllerDelegate> delegate;

    outside::ui::Element body(outside::ui::Context& cx) const override;

protected:
    void setDidLaunchDestinationApp(bool launched) { didLaunchDestinationApp_ = launched; }

private:
    bool didLaunchDestinationApp_ = false;
    std::optional<outside::Data> exportedCredentialData_;
    std::string exporterBundleID_;
};

// How the password manager library's export sheet is made when it is looked up by name
// ("VXCredentialExchangeViewController") among the loaded classes.
struct HZExportViewControllerClass {
    std::function<std::shared_ptr<HZExportViewController>(std::optional<outside::Data> exportedCredentialData, std::string exporterBundleID)> make;
};
