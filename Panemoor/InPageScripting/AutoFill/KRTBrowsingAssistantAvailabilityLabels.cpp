/*
 * Splits a bit set of page features into label sets and gives each label its text. A label is an
 * entry at the same index in two parallel lists, one for the option bits it stands for and one for
 * its group. The constructor builds one set for a given template, and
 * possibleLabelsForContentOptions decides which templates are worth offering. When options arrive
 * later, the labels before an index are remembered only as previousOptions_, and new sets are
 * built for what remains. Texts are worked out from bits and group on demand.
 */
#include "Panemoor/InPageScripting/AutoFill/KRTBrowsingAssistantAvailabilityLabels.h"

#include <bit>
#include <cstdio>

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Velloway/Reader/KRTBrowsingAssistantContentOptions.h"

namespace {

namespace Option = KRTBrowsingAssistantContentOption;
// The options that may share one label. Bits outside both this mask and Standalone are treated as
// remote by the constructor.
constexpr std::uint64_t kAvailabilityPageOptions = Option::Summary | Option::Reader | Option::Translation | Option::VideoViewer;

}  // namespace

// Labels are added in a fixed order: standalone, page, then remote.
// possibleLabelsForContentOptions relies on it when it reads index 0 as the page label.
KRTBrowsingAssistantAvailabilityLabels::KRTBrowsingAssistantAvailabilityLabels(std::uint64_t options, int labelTemplate) {
    KRTBrowsingAssistantContentOptionsEnumerateOptionsUsingBlock(options & Option::Standalone, [&](std::uint64_t bit) { add(bit, StandaloneGroup); });
    const bool readerAndVideo = (options & Option::Reader) && (options & Option::VideoViewer);
    // The video viewer stands in for the reader when both are there.
    const std::uint64_t local = options & (readerAndVideo ? kAvailabilityPageOptions & ~Option::Reader : kAvailabilityPageOptions);
    if (local) {
        if (labelTemplate == 0) {
            add(local, PageGroup);
        } else if (labelTemplate == 1) {
            // This label is added without a test for emptiness, so template 1 is meant for sets
            // with reader or summary; possibleLabelsForContentOptions asks for it only when both
            // are there.
            add(local & (Option::Reader | Option::Summary), PageGroup);
            KRTBrowsingAssistantContentOptionsEnumerateOptionsUsingBlock(local & (Option::Translation | Option::VideoViewer), [&](std::uint64_t bit) { add(bit, PageGroup); });
        } else {
            KRTBrowsingAssistantContentOptionsEnumerateOptionsUsingBlock(local, [&](std::uint64_t bit) { add(bit, PageGroup); });
        }
    }
    // However many remote bits are set, they get at most one label.
    const std::uint64_t remote = options & ~(kAvailabilityPageOptions | Option::Standalone);
    if (const auto prominent = KRTBrowsingAssistantContentOptionsMostProminentRemoteOption(remote)) add(prominent, RemoteGroup);
    // Remembers the reader that the video viewer displaced, so that it still counts as covered.
    // Options 160 (32 and 128) give one label for 128 with 32 kept here, and
    // representsSupersetOfContentOptions(160) holds.
    previousOptions_ = readerAndVideo ? Option::Reader : 0;
}

KRTBrowsingAssistantAvailabilityLabels::KRTBrowsingAssistantAvailabilityLabels(std::vector<std::uint64_t> representedOptions,
                                                                               std::vector<std::uint64_t> groups)
    : representedOptions_(std::move(representedOptions)), groups_(std::move(groups)) {
    // Makes both lists equally long: missing groups become PageGroup and surplus ones are cut off.
    groups_.resize(representedOptions_.size(), PageGroup);
}

void KRTBrowsingAssistantAvailabilityLabels::add(std::uint64_t options, std::uint64_t group) {
    // Texts already looked up would lack an entry for the new label, so they are dropped and built
    // again on the next request.
    texts_.reset();
    representedOptions_.push_back(options);
    groups_.push_back(group);
}

std::vector<KRTBrowsingAssistantAvailabilityLabels> KRTBrowsingAssistantAvailabilityLabels::possibleLabelsForContentOptions(std::uint64_t options) {
    if (!options) return {};
    KRTBrowsingAssistantAvailabilityLabels combined(options, 0);
    // One set is enough when a standalone option is present or the first label has a single bit,
    // as there is nothing to split. The count must be tested before index 0 is read, which throws
    // on an empty set.
    if ((options & Option::Standalone) || combined.count() == 0 || std::popcount(combined.representedOptionsAtIndex(0)) == 1) return {combined};
    KRTBrowsingAssistantAvailabilityLabels separate(options, 2);
    const std::uint64_t first = combined.representedOptionsAtIndex(0);
    // Template 1 differs from template 0 only if something besides reader and summary is in the
    // label. So 97 gives three sets, the middle one labelling 33 and 64, while 33 gives two.
    if ((first & Option::Reader) && (first & Option::Summary) && (first & ~(Option::Reader | Option::Summary)))
        return {combined, KRTBrowsingAssistantAvailabilityLabels(options, 1), separate};
    return {combined, separate};
}

std::string KRTBrowsingAssistantAvailabilityLabels::textForOptionsAtIndex(std::size_t index) const {
    if (!texts_) {
        texts_.emplace();
        for (std::size_t i = 0; i < count(); ++i) texts_->push_back(textForOptions(representedOptions_[i], groups_[i]));
    }
    return texts_->at(index);
}

std::string KRTBrowsingAssistantAvailabilityLabels::textForOptions(std::uint64_t options, std::uint64_t group) {
    // The position of the highest set bit, counted from 1, selects the text: 32 has 58 leading
    // zeros, so 64 - 58 = 6. A remote label with no bits gets an empty text.
    if (std::popcount(options) == 1 || group == RemoteGroup)
        return options ? KRTBrowsingAssistantContentTypeAvailabilityLabel(64 - std::countl_zero(options)) : std::string();
    if (group == StandaloneGroup) return {};
    // The sums use 1 for summary, 32 for reader, 64 for translation and 128 for the video viewer.
    // No case joins 32 with 128, because the constructor never puts both in one label.
    switch (options) {
    case 33: return KRTLookUpLocalizedString("Reader with Summary Available");
    case 65: return KRTLookUpLocalizedString("Summary and Translation Available");
    case 96: return KRTLookUpLocalizedString("Reader and Translation Available");
    case 97: return KRTLookUpLocalizedString("Reader, Summary, and Translation Available");
    case 129: return KRTLookUpLocalizedString("Video Viewer and Summary Available");
    case 192: return KRTLookUpLocalizedString("Video Viewer and Translation Available");
    case 193: return KRTLookUpLocalizedString("Video Viewer, Summary, and Translation Available");
    default: return {};
    }
}

bool KRTBrowsingAssistantAvailabilityLabels::representsSupersetOfContentOptions(std::uint64_t options) const {
    std::uint64_t covered = previousOptions_;
    for (auto o : representedOptions_) covered |= o;
    return (options & ~covered) == 0;
}

// With labels 33 and 64, index 1 and new options 128, 33 is kept and the rest is 64 + 128 = 192,
// offered as one label or as two. If nothing remains after removing the kept bits, the result is
// empty.
std::vector<KRTBrowsingAssistantAvailabilityLabels> KRTBrowsingAssistantAvailabilityLabels::possibleLabelsByIncorporatingContentOptions(
    std::uint64_t options, std::size_t index) const {
    std::uint64_t kept = previousOptions_;
    std::uint64_t rest = options;
    for (std::size_t i = 0; i < representedOptions_.size(); ++i) (i < index ? kept : rest) |= representedOptions_[i];
    rest &= ~kept;
    auto sets = possibleLabelsForContentOptions(rest);
    for (auto& set : sets) set.previousOptions_ = kept;
    return sets;
}

std::string KRTBrowsingAssistantAvailabilityLabels::description() const {
    char head[96];
    std::snprintf(head, sizeof head, "<KRTBrowsingAssistantAvailabilityLabels: %p", static_cast<const void*>(this));
    std::string text = head;
    if (previousOptions_) text += "; previousOptions = " + std::to_string(previousOptions_);
    text += "; labels = {\n";
    for (std::size_t i = 0; i < count(); ++i)
        text += "\t" + std::to_string(i) + " = \"" + textForOptionsAtIndex(i) + "\" (options = " + std::to_string(representedOptions_[i]) +
                "; group = " + std::to_string(groups_[i]) + "),\n";
    return text + "}>";
}

std::string KRTBrowsingAssistantAvailabilityLabels::debugDescription() const {
    std::string text;
    for (std::size_t i = 0; i < count(); ++i) text += (i ? ",\"" : "\"") + textForOptionsAtIndex(i) + "\"";
    return text;
}

std::optional<std::string> KRTAnnotationStringForHardlockModeStatus(std::int64_t status) {
    switch (status) {
    case 0: return KRTLookUpLocalizedString("Hardlock Ready");
    case 1: return KRTLookUpLocalizedString("Hardlock Enabled");
    case 2: return KRTLookUpLocalizedString("Hardlock Off");
    default: return std::nullopt;
    }
}
