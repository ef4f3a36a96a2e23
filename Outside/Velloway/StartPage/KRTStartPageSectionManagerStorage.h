// What the start page section manager keeps of a layout, and where it keeps it: a storage
// object (one per profile in the browser) that reads and writes the list of section
// descriptors, and announces a change of that list as a will-change notice followed by a
// did-change notice for KRTStartPageSectionManagerStorageKey, after which the manager reads the
// layout again.
//
// A storage runs on its caller's thread; the manager calls it on the main queue.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Subject.h"

// One section of a layout: which section, whether the person has it on, and whether it is one
// of the sources the suggestions section draws from rather than a section of its own.
struct KRTStartPageSectionDescriptor {
    std::string identifier;
    bool isEnabled = true;
    bool isSuggestionsDataSource = false;
    friend bool operator==(const KRTStartPageSectionDescriptor&, const KRTStartPageSectionDescriptor&) = default;
};

// The observable key of a storage's descriptor list.
inline constexpr const char* KRTStartPageSectionManagerStorageKey = "startPageSectionDescriptors";

// A change notice of one of a storage's keys: `isPrior` for the notice sent before the change.
struct KRTStartPageSectionManagerStorageChange {
    std::string key;
    bool isPrior = false;
};

class KRTStartPageSectionManagerStorage {
public:
    virtual ~KRTStartPageSectionManagerStorage() = default;

    // None: nothing stored (or nothing readable); the manager then uses its default layout.
    virtual std::optional<std::vector<KRTStartPageSectionDescriptor>> startPageSectionDescriptors() = 0;
    virtual void setStartPageSectionDescriptors(const std::optional<std::vector<KRTStartPageSectionDescriptor>>& descriptors) = 0;

    // The section order kept in the person's cloud settings; storages that do not keep one
    // answer none and ignore sets.
    virtual std::optional<std::vector<std::string>> skyledgerSectionOrder() = 0;
    virtual void setSkyledgerSectionOrder(const std::optional<std::vector<std::string>>& order) = 0;

    // Change notices, on the thread that made the change.
    outside::Subject<KRTStartPageSectionManagerStorageChange> keyValueChanges;

protected:
    // Sends the will-change and did-change notices of `key`.
    void announceChangeOfKey(const std::string& key) {
        keyValueChanges.send({key, true});
        keyValueChanges.send({key, false});
    }
};
