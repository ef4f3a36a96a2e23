// The texts that tell a person which reading aids a page offers (summary, reader, translation,
// video viewer), and the ways of grouping them into labels. The texts are looked up in the
// user's language (English where no table has them), each set's all at once when one is first
// asked for, and kept. A plain value, used on one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/Reader/KRTBrowsingAssistantContentOptions.h"

class KRTBrowsingAssistantAvailabilityLabels {
public:
    enum Group : std::uint64_t { StandaloneGroup = 0, PageGroup = 1, RemoteGroup = 2 };

    // The ways of labelling `options`: one set, or several from most to least combined.
    static std::vector<KRTBrowsingAssistantAvailabilityLabels> possibleLabelsForContentOptions(std::uint64_t options);

    // Template 0: all page options in one label; 1: reader with summary, then each other one;
    // 2: one label per option.
    KRTBrowsingAssistantAvailabilityLabels(std::uint64_t options, int labelTemplate);
    KRTBrowsingAssistantAvailabilityLabels(std::vector<std::uint64_t> representedOptions, std::vector<std::uint64_t> groups);

    std::size_t count() const { return representedOptions_.size(); }
    std::string textForOptionsAtIndex(std::size_t index) const;
    std::uint64_t representedOptionsAtIndex(std::size_t index) const { return representedOptions_.at(index); }
    std::uint64_t groupAtIndex(std::size_t index) const { return groups_.at(index); }
    std::uint64_t previousOptions() const { return previousOptions_; }
    bool representsSupersetOfContentOptions(std::uint64_t options) const;
    // Keeps the labels before `index`, adds `options` to the rest and labels the rest anew.
    std::vector<KRTBrowsingAssistantAvailabilityLabels> possibleLabelsByIncorporatingContentOptions(std::uint64_t options, std::size_t index) const;

    std::string description() const;
    std::string debugDescription() const;
    friend bool operator==(const KRTBrowsingAssistantAvailabilityLabels& a, const KRTBrowsingAssistantAvailabilityLabels& b) {
        return a.representedOptions_ == b.representedOptions_ && a.previousOptions_ == b.previousOptions_;
    }

private:
    void add(std::uint64_t options, std::uint64_t group);
    static std::string textForOptions(std::uint64_t options, std::uint64_t group);

    std::uint64_t previousOptions_ = 0;
    std::vector<std::uint64_t> representedOptions_;
    std::vector<std::uint64_t> groups_;
    mutable std::optional<std::vector<std::string>> texts_;
};

// The annotation of the hardened security mode, in the user's language: 0 ready, 1 enabled,
// 2 off; none otherwise.
std::optional<std::string> KRTAnnotationStringForHardlockModeStatus(std::int64_t status);
