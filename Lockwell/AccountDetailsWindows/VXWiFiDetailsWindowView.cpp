#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowView.h"

#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowModel.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsView.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXWiFiDetailsWindowView::body(Context& cx) const {
    const auto details = model ? observe(cx, model->detailsModel) : nullptr;
    if (details) {
        const std::string ssid = observe(cx, details->network).ssid;
        return Element(VXWiFiDetailsView{details, VXWiFiQRCodePresentation::modal, VXAccountDetailsPresentationStyle::detail, {}, {}})
            .navigationTitle(ssid);
    }
    return Element(VXEmptyStateDetailView(VXEmptyStateDetailView::Source::wifi(), false)).onAppear([dismiss = cx.environment(env::dismiss)] { dismiss(); });
}
