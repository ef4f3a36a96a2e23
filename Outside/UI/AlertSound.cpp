/*
 * Holds the one shared sound, made on first use and never deleted.
 */
#include "Outside/UI/AlertSound.h"

namespace outside::ui {

AlertSound& AlertSound::system() {
    static AlertSound* sound = new AlertSound;
    return *sound;
}

}  // namespace outside::ui
