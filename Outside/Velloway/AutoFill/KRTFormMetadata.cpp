#include "Outside/Velloway/AutoFill/KRTFormMetadata.h"

#include <sstream>

KRTFormMetadataPtr KRTFormMetadata::make(std::int64_t uniqueID, double top, double left, std::vector<KRTFormControlMetadata> controls) {
    return KRTFormMetadataPtr(new KRTFormMetadata(uniqueID, top, left, std::move(controls)));
}

std::string KRTFormMetadata::description() const {
    std::ostringstream text;
    text << "<KRTFormMetadata; uniqueID = " << uniqueID_ << "; position = (" << left_ << ", " << top_ << "); controls = " << controls_.size() << ">";
    return text.str();
}

const KRTFormMetadataComparator& KRTFormMetadata::visualOrderComparator() {
    static const KRTFormMetadataComparator comparator = [](const KRTFormMetadata& a, const KRTFormMetadata& b) {
        if (a.top_ != b.top_) return a.top_ < b.top_ ? KRTComparisonResult::Ascending : KRTComparisonResult::Descending;
        if (a.left_ != b.left_) return a.left_ < b.left_ ? KRTComparisonResult::Ascending : KRTComparisonResult::Descending;
        return KRTComparisonResult::Same;
    };
    return comparator;
}
