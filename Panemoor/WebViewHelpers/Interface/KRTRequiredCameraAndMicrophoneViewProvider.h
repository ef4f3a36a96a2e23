// The full-panel notice shown when a teacher requires the camera and microphone to stay on
// while a site is in use; "Continue" (or Return) tells the delegate. The notice does not remove
// itself: the caller does, after the delegate call. Main queue.
#pragma once

#include <memory>
#include <string>

#include "Outside/UI/UI.h"
#include "Outside/UI/View.h"

class KRTRequiredCameraAndMicrophoneViewDelegate {
public:
    virtual ~KRTRequiredCameraAndMicrophoneViewDelegate() = default;
    virtual void requiredCameraAndMicrophoneWasAccepted() = 0;
};

// The declarative view; private to the library.
struct KRTRequiredCameraAndMicrophoneView {
    std::string host;
    std::weak_ptr<KRTRequiredCameraAndMicrophoneViewDelegate> delegate;

    bool operator==(const KRTRequiredCameraAndMicrophoneView& other) const {
        return host == other.host && !delegate.owner_before(other.delegate) && !other.delegate.owner_before(delegate);
    }
    outside::ui::Element body(outside::ui::Context& cx) const;
};

class KRTRequiredCameraAndMicrophoneViewProvider {
public:
    // A toolkit view hosting the notice, not turning an autoresizing mask into constraints: the
    // caller places it with constraints.
    static std::shared_ptr<outside::ui::View> requiredCameraAndMicrophoneViewForHost(
        std::string host, std::weak_ptr<KRTRequiredCameraAndMicrophoneViewDelegate> delegate);
};
