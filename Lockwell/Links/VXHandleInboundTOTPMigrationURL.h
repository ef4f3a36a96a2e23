// A verification-code migration link that reached the app becomes a migration flow shown as a
// sheet: the model reads the link's codes (one generator per supported code), makes the flow
// and publishes it; the view modifier shows it while it is published. A link that does not
// parse or carries no codes changes nothing; a usable link while a flow is shown replaces it.
//
// Queue contract: main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "Lockwell/SharedComponents/VXIdentifiableObject.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

class VXAppTOTPMigrationModel;

class VXHandleInboundTOTPMigrationURLModel {
public:
    // The flow shown; the sheet is up while it is set, and closing the sheet clears it.
    outside::Observable<std::optional<VXIdentifiableObject<VXAppTOTPMigrationModel>>> migrationModel;

    void handleMigrationURL(std::string_view url);
    void closeMigration();
};

// Shows the flow of `model` as a sheet over its content. The app root view applies it to the
// main window:
//   Element(VXHandleInboundTOTPMigrationURLModifier{rootModel->inboundTOTPMigrationModel, content})
struct VXHandleInboundTOTPMigrationURLModifier {
    std::shared_ptr<VXHandleInboundTOTPMigrationURLModel> model;
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
