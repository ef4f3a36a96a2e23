#include "Outside/Velloway/SyncSupport/KRTCRDTPositionGenerator.h"

#include <vector>

namespace {

// Positions for `names`, in order, strictly between the bounds. Bisecting (middle first, then
// each half) keeps positions short: a run of n items adds about log2(n) bits, where placing
// them one after another would add 16 bits for every 16 items.
void fill(const std::vector<std::string>& names, std::size_t begin, std::size_t end, const std::optional<KRTCRDTPosition>& lower,
          const std::optional<KRTCRDTPosition>& upper, const std::string& device,
          std::unordered_map<std::string, KRTCRDTPosition>& out) {
    if (begin >= end) return;
    const std::size_t middle = begin + (end - begin) / 2;
    auto position = KRTCRDTPosition::positionBetweenPosition(lower, upper, device);
    fill(names, begin, middle, lower, position, device, out);
    fill(names, middle + 1, end, position, upper, device, out);
    out.insert_or_assign(names[middle], std::move(position));
}

}  // namespace

KRTCRDTPositionGenerator::KRTCRDTPositionGenerator(std::string deviceIdentifier,
                                                   std::weak_ptr<KRTCRDTPositionGeneratorDelegate> delegate)
    : deviceIdentifier_(std::move(deviceIdentifier)), delegate_(std::move(delegate)) {}

void KRTCRDTPositionGenerator::generatePositionsForChildRecordNamesGroupedByParentFolders(
    const std::map<std::string, std::set<std::string>>& childRecordNamesByParent) {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    for (const auto& [parent, children] : childRecordNamesByParent) {
        const std::unordered_set<std::string> moved(children.begin(), children.end());
        for (const auto& name : moved) generated_.erase(name);
        for (const auto& name : children) {
            if (!generated_.contains(name)) placeRunStartingAt(name, moved, delegate);
        }
    }
}

void KRTCRDTPositionGenerator::placeRunStartingAt(const std::string& recordName, const std::unordered_set<std::string>& moved,
                                                  std::shared_ptr<KRTCRDTPositionGeneratorDelegate> delegate) {
    // Neighbour links come from the local database; a damaged one could form a cycle, so every
    // walk stops at a name it has seen.
    std::unordered_set<std::string> seen{recordName};
    auto step = [&](const std::string& from, bool forward) -> std::optional<std::string> {
        auto next = forward ? delegate->recordNameOfBookmarksAfterRecordWithName(*this, from)
                            : delegate->recordNameOfBookmarksBeforeRecordWithName(*this, from);
        if (!next || !seen.insert(*next).second) return std::nullopt;
        return next;
    };
    auto positionOf = [&](const std::string& name) -> std::optional<KRTCRDTPosition> {
        if (auto it = generated_.find(name); it != generated_.end()) return it->second;
        return delegate->positionGenerator(*this, name);
    };

    // The run of moved siblings around this one, in folder order.
    std::vector<std::string> run{recordName};
    std::optional<std::string> before = step(recordName, false);
    while (before && moved.contains(*before) && !generated_.contains(*before)) {
        run.insert(run.begin(), *before);
        before = step(*before, false);
    }
    std::optional<std::string> after = step(recordName, true);
    while (after && moved.contains(*after) && !generated_.contains(*after)) {
        run.push_back(*after);
        after = step(*after, true);
    }

    // The nearest neighbours outside the run that have a position.
    std::optional<KRTCRDTPosition> lower, upper;
    for (; before && !lower; before = step(*before, false)) lower = positionOf(*before);
    for (; after && !upper; after = step(*after, true)) upper = positionOf(*after);
    // Neighbours out of order leave no room between them; the run then follows the lower one.
    if (lower && upper && !(*lower < *upper)) upper.reset();

    fill(run, 0, run.size(), lower, upper, deviceIdentifier_, generated_);
}

std::optional<KRTCRDTPosition> KRTCRDTPositionGenerator::positionForBookmarkWithRecordName(const std::string& recordName) {
    if (auto it = generated_.find(recordName); it != generated_.end()) return it->second;
    auto delegate = delegate_.lock();
    if (!delegate) return std::nullopt;
    return delegate->positionGenerator(*this, recordName);
}
