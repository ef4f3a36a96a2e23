#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"

std::shared_ptr<VXAppSecurityRecommendationsModel> VXAppSecurityRecommendationsModel::make() {
    std::shared_ptr<VXAppSecurityRecommendationsModel> model(new VXAppSecurityRecommendationsModel());
    model->selectedAccountIDs.observe(model->weak_from_this(), [](VXAppSecurityRecommendationsModel& self, const AccountIDs& old, const AccountIDs& now) {
        auto handler = self.selectionUpdated;
        handler(old, now);
    });
    return model;
}
