// One synchronised value with the generation of its last change. Merging another copy of the
// same field keeps whichever was changed last (by generation order, so every device picks the
// same one). A plain value.
#pragma once

#include "Outside/Base/Value.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"

struct KRTCRDTField {
    outside::Value value;
    KRTCRDTGeneration generation;

    // Takes `other` over when it is newer. Ascending: `other` was newer and is now this field;
    // Same: both had the same generation; Descending: this one was newer and stays.
    KRTComparisonResult mergeWithField(const KRTCRDTField& other) {
        const KRTComparisonResult order = generation.compare(other.generation);
        if (order == KRTComparisonResult::Ascending) *this = other;
        return order;
    }
};
