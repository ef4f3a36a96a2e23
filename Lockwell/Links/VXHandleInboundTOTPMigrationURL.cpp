/*
 * Keeps one published flow from which both the sheet's presence and its content are derived, so
 * opening, replacing and closing all come down to setting or clearing that value.
 */
#include "Lockwell/Links/VXHandleInboundTOTPMigrationURL.h"

#include "Lockwell/Links/VXInboundTOTPMigrationCodes.h"
#include "Lockwell/SetupFlows/VXAppTOTPMigrationModel.h"
#include "Lockwell/SetupFlows/VXAppTOTPMigrationView.h"
#include "Lockwell/SetupFlows/VXTOTPMigrationModel.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

void VXHandleInboundTOTPMigrationURLModel::handleMigrationURL(std::string_view url) {
    auto codes = migrationCodesForURL(url);
    if (!codes) return;
    auto flow = VXAppTOTPMigrationModel::make(VXTOTPMigrationModel::make(std::move(*codes)));
    migrationModel.set(VXIdentifiableObject<VXAppTOTPMigrationModel>{std::move(flow)});
}

void VXHandleInboundTOTPMigrationURLModel::closeMigration() {
    migrationModel.set(std::optional<VXIdentifiableObject<VXAppTOTPMigrationModel>>());
}

Element VXHandleInboundTOTPMigrationURLModifier::body(Context& cx) const {
    // The content closure below works from this snapshot, while the binding reads the observable
    // itself.
    const auto shown = observe(cx, model->migrationModel);
    auto owner = model;
    Binding<bool> isPresented([owner] { return owner->migrationModel.get().has_value(); },
                              [owner](bool on) {
                                  // A write of true is ignored: a bare flag brings no flow to
                                  // show, so a flow can only come in through handleMigrationURL.
                                  if (!on) owner->closeMigration();
                              });
    return content.sheet(isPresented, [shown]() -> Element {
        // The snapshot may be empty, so this test has to come before it is dereferenced.
        if (!shown) return Element();
        // A new flow is a new sheet: its state starts afresh.
        return Element(VXAppTOTPMigrationView{shown->value}).id(AnyTag(shown->id()));
    });
}
