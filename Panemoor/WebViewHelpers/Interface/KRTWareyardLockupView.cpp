#include "Panemoor/WebViewHelpers/Interface/KRTWareyardLockupView.h"

outside::ui::Element KRTWareyardLockupView::body(outside::ui::Context&) const {
    // Evaluated again only for another lockup view (views compare by it), so the store's view
    // is not rebuilt on updates.
    return lockupView ? lockupView->content().id(id()) : outside::ui::Element();
}
