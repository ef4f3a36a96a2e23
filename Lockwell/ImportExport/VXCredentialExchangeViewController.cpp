/*
 * Registers under a class name a factory that makes the controller, which turns raw export bytes
 * into the sheet's view. Loading runs once, from the first call of viewDidLoad or the first
 * drawing through body, whichever comes first, and its result stays in hostedView_. The presenter
 * for the password prompt has to be set before that, because loading copies it into the view.
 */
#include "Lockwell/ImportExport/VXCredentialExchangeViewController.h"

#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::log::Pub;

namespace {

const HZExportViewControllerClass controllerClass{
    [](std::optional<outside::Data> data, std::string exporterBundleID) -> std::shared_ptr<HZExportViewController> {
        return VXCredentialExchangeViewController::make(std::move(data), std::move(exporterBundleID));
    }};
// The registrar takes the address of controllerClass, so it stands after it: statics of one file
// are initialized in the order they are written.
const outside::runtime::ClassRegistrar registrar("VXCredentialExchangeViewController", &controllerClass);

}  // namespace

VXCredentialExchangeViewController::VXCredentialExchangeViewController(std::optional<outside::Data> exportedCredentialData,
                                                                       std::string exporterBundleID)
    : HZExportViewController(std::move(exportedCredentialData), std::move(exporterBundleID)) {
    // Goes through the setter because it also writes the inherited launch flag as the opposite, so
    // that the two start as a matched pair.
    setViewDidCancel(false);
}

std::shared_ptr<VXCredentialExchangeViewController> VXCredentialExchangeViewController::make(std::optional<outside::Data> exportedCredentialData,
                                                                                           std::string exporterBundleID) {
    // The constructor is private, which rules out std::make_shared. Loading cannot move into the
    // constructor either, as shared_from_this works only once a shared_ptr owns the object.
    return std::shared_ptr<VXCredentialExchangeViewController>(
        new VXCredentialExchangeViewController(std::move(exportedCredentialData), std::move(exporterBundleID)));
}

void VXCredentialExchangeViewController::viewDidLoad() {
    if (loaded_) return;
    // Set before decoding, so data that fails to decode is not decoded and logged again at each
    // drawing.
    loaded_ = true;
    std::optional<HZExportedCredentialData> decoded;
    // Absent data is no failure: decoded stays empty and the view is still made.
    if (const auto& data = exportedCredentialData()) {
        auto record = HZExportedCredentialData::decodeJSON(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        if (!record) {
            KRTLog::authorization().error("Failed to decode exported credential data: {}", {Pub(record.error().debugDescription())});
            return;
        }
        decoded = std::move(*record);
    }
    // The view keeps the controller weakly, so the controller can own the view without a reference
    // cycle.
    VXCredentialExchangeOnboardingView view(exporterBundleID(), std::static_pointer_cast<VXCredentialExchangeViewController>(shared_from_this()),
                                            std::make_shared<KRTPasswordWarningTopFraudTargetsManager>(), std::move(decoded));
    view.presentAuthentication = presentAuthentication;
    hostedView_ = std::move(view);
}

outside::ui::Element VXCredentialExchangeViewController::body(outside::ui::Context&) const {
    // Drawing is const but may have to load first; the cast is sound because make creates the
    // controller as a non-const object.
    const_cast<VXCredentialExchangeViewController*>(this)->viewDidLoad();
    if (!hostedView_) return outside::ui::Element();
    // The sheet's view fills the controller's.
    outside::ui::Frame fill;
    fill.maxWidth = fill.maxHeight = outside::ui::Frame::infinity;
    return outside::ui::Element(*hostedView_).frame(fill);
}
