// Tells the occlusion views of a window's content whether the window is the one the person works
// in: an active window is in front and takes the pointer; any other may be covered. Installed as
// an event filter on the generated extensions' windows (the creation and customization windows).
#pragma once

#include <QEvent>
#include <QObject>

#include "Outside/UI/OcclusionDetectionView.h"

namespace lumora::browser {

class BrowserWindowOcclusion final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::WindowActivate: outside::ui::OcclusionDetectionView::reportForAllViews(false); break;
        case QEvent::WindowDeactivate:
        case QEvent::Hide: outside::ui::OcclusionDetectionView::reportForAllViews(true); break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace lumora::browser
