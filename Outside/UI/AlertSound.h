// AlertSound: the desktop's alert sound, the beep an action that cannot be done makes. Each
// play counts up `playCount`; a host of real windows plays the sound on every count (the Qt
// host with the desktop's beep), and a headless run only counts.
//
// Main queue only.
#pragma once

#include "Outside/Dispatch/Observable.h"

namespace outside::ui {

class AlertSound {
public:
    static AlertSound& system();

    void play() { playCount.set(playCount.get() + 1); }

    // Goes up by one on every play.
    Observable<long long> playCount{0};
};

}  // namespace outside::ui
