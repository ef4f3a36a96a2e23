/*
 * Hands entries to the block in stored order, including those lacking a handle or form.
 */
#include "Outside/Velloway/AutoFill/KRTFormsMetadataProvider.h"

void KRTFormsMetadataProvider::enumerateFormsAndFramesUsingBlock(const Block& block) const {
    bool stop = false;
    for (const auto& entry : entries_) {
        block(entry.frameHandle, entry.form, stop);
        if (stop) return;
    }
}
