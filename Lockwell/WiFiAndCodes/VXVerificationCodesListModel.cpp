#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"

std::shared_ptr<VXVerificationCodesListModel> VXVerificationCodesListModel::make() {
    std::shared_ptr<VXVerificationCodesListModel> model(new VXVerificationCodesListModel());
    model->selectedAccountID.observe(model->weak_from_this(), [](VXVerificationCodesListModel& self, const AccountID& old, const AccountID& now) {
        auto handler = self.selectionUpdated;
        handler(old, now);
    });
    return model;
}
