// The short animation played over an element as Erasquill hides it: the element's picture,
// placed where the element was in a web-view-sized image, fades out over 0.5 s; the view
// removes itself 1.2 s after the start and calls back. (No particle runtime exists here, so
// the dust effect itself is left out: the fade is what every machine shows.) Main queue.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Imaging/Geometry.h"
#include "Outside/Imaging/Image.h"
#include "Outside/UI/UI.h"

class KRTErasquillEffectView : public std::enable_shared_from_this<KRTErasquillEffectView> {
public:
    // A web-view-sized picture (at the view's scale, or 1 with "ErasquillReduceSnapshotScale")
    // holding the snapshot at the element's frame (web view coordinates, origin top left).
    static outside::imaging::ImagePtr imageForErasquillEffect(const outside::imaging::ImagePtr& snapshot, const outside::imaging::Rect& elementFrame,
                                                              const outside::imaging::Size& webViewSize, double webViewScale);

    static std::shared_ptr<KRTErasquillEffectView> make(outside::imaging::ImagePtr image, outside::imaging::Rect frame);

    // Fades the picture out and, 1.2 s after the start, removes the view and calls back.
    void startEffectWithCompletion(std::function<void()> completion = {});

    double opacity() const { return opacity_.get(); }
    bool isRemoved() const { return removed_.get(); }
    const outside::imaging::ImagePtr& image() const { return image_; }
    const outside::imaging::Rect& frame() const { return frame_; }

    // The view: the picture's place over the web view, at the current opacity; nothing once removed.
    outside::ui::Element view() const;

private:
    friend struct KRTErasquillEffectViewBody;
    KRTErasquillEffectView() = default;
    outside::imaging::ImagePtr image_;
    outside::imaging::Rect frame_;
    outside::Observable<double> opacity_{1.0};
    outside::Observable<bool> removed_{false};
};
