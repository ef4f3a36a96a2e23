// The short animation played over an element as Erasquill hides it: the element's picture,
// placed where the element was in a web-view-sized image, dissolves into dust (the particle
// world of the library's "DustEffect25_7" document) while the picture itself fades out over
// 0.5 s; the view removes itself 1.2 s after the start and calls back. Loading the effect
// document is the slow step, so one loaded world is kept ready (`prewarm`) for the next view.
// Frames follow the main queue's clock, so tests drive them with the test scheduler. Without
// the document the picture still fades and the view still goes away. Main queue.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/Imaging/Image.h"
#include "Outside/UI/UI.h"

class KRTErasquillDustWorld;
struct KRTErasquillDustClientTexture;

class KRTErasquillEffectView : public std::enable_shared_from_this<KRTErasquillEffectView> {
public:
    // A web-view-sized picture (at the view's scale, or 1 with "ErasquillReduceSnapshotScale")
    // holding the snapshot at the element's frame (web view coordinates, origin top left).
    static outside::imaging::ImagePtr imageForErasquillEffect(const outside::imaging::ImagePtr& snapshot, const outside::imaging::Rect& elementFrame,
                                                              const outside::imaging::Size& webViewSize, double webViewScale);

    // Loads the effect document on the prewarming queue, for the next view to take.
    static void prewarm();
    // Drops a prewarmed world not yet taken.
    static void discardPrewarmedContent();

    // Builds the view and its scene (waiting for a prewarm under way).
    static std::shared_ptr<KRTErasquillEffectView> make(outside::imaging::ImagePtr image, outside::imaging::Rect frame);
    ~KRTErasquillEffectView();

    // Plays the dust and the fade and, 1.2 s after the start, removes the view and calls back.
    void startEffectWithCompletion(std::function<void()> completion = {});

    double opacity() const { return opacity_.get(); }
    bool isRemoved() const { return removed_.get(); }
    const outside::imaging::ImagePtr& image() const { return image_; }
    const outside::imaging::Rect& frame() const { return frame_; }
    bool sceneIsSetUp() const { return sceneIsSetUp_; }
    bool usedPrewarmedWorld() const { return usedPrewarmedWorld_; }
    // The particles as last drawn (the picture's pixel size), empty before the first frame.
    outside::ui::BitmapImage particleFrame() const { return particles_.get(); }
    int preferredFramesPerSecond() const { return framesPerSecond_; }

    // The view: the fading picture with the particles over it, filling its frame; nothing once
    // removed.
    outside::ui::Element view() const;

private:
    friend struct KRTErasquillEffectViewBody;
    KRTErasquillEffectView() = default;
    bool loadWorld();
    bool loadTexture();
    void bindAspectRatio();
    void drawFrame(double elapsed);

    outside::imaging::ImagePtr image_;
    outside::imaging::Rect frame_;
    outside::ui::BitmapImage picture_;
    int framesPerSecond_ = 60;
    bool sceneIsSetUp_ = false;
    bool usedPrewarmedWorld_ = false;
    std::shared_ptr<KRTErasquillDustWorld> effectWorld_;
    std::shared_ptr<KRTErasquillDustClientTexture> clientTexture_;
    outside::Observable<double> opacity_{1.0};
    outside::Observable<bool> removed_{false};
    outside::Observable<outside::ui::BitmapImage> particles_{outside::ui::BitmapImage{}};
};
