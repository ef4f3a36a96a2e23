// The start page's layout: which sections there are, in which order, and which the person has
// turned on, read from a storage (one per profile) and written back through it. A layout the
// storage cannot give (none stored, or stored bytes it could not read) is the default layout.
// Every change, made here or announced by the storage, posts
// KRTStartPageSectionManagerSectionsDidChangeNotification (the manager as object) on the
// default notification centre.
//
// Used on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Subscription.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionManagerStorage.h"

inline constexpr const char* KRTStartPageSectionManagerSectionsDidChangeNotification = "KRTStartPageSectionManagerSectionsDidChange";

class KRTStartPageSectionManager : public std::enable_shared_from_this<KRTStartPageSectionManager> {
public:
    // The browser's manager (its default profile's); until the browser sets one, a manager
    // without storage that keeps the default layout in memory.
    static std::shared_ptr<KRTStartPageSectionManager> defaultManager();
    static void setDefaultManager(std::shared_ptr<KRTStartPageSectionManager> manager);

    // A manager over `storage`; none keeps the layout in memory only.
    static std::shared_ptr<KRTStartPageSectionManager> make(std::shared_ptr<KRTStartPageSectionManagerStorage> storage);

    // The layout a profile starts with.
    static std::vector<KRTStartPageSectionDescriptor> defaultSectionDescriptors();

    // The start page's own sections, in order, and the sources of the suggestions section.
    std::vector<KRTStartPageSectionDescriptor> sections() const;
    std::vector<KRTStartPageSectionDescriptor> suggestionsDataSourceSections() const;
    // The identifiers of the enabled sections (sources included), in order.
    std::vector<std::string> enabledSectionIdentifiers() const;

    // Turns a listed section (or source) on or off and stores the layout. Unlisted
    // identifiers change nothing.
    void setSectionEnabled(const std::string& identifier, bool enabled);

    const std::shared_ptr<KRTStartPageSectionManagerStorage>& storage() const { return storage_; }

private:
    explicit KRTStartPageSectionManager(std::shared_ptr<KRTStartPageSectionManagerStorage> storage);
    void reloadFromStorage();
    void postSectionsDidChange();

    std::shared_ptr<KRTStartPageSectionManagerStorage> storage_;
    std::optional<outside::Subscription> storageSubscription_;
    // The whole layout in order, sections and sources together; never empty of the defaults'
    // sections once loaded.
    std::vector<KRTStartPageSectionDescriptor> descriptors_;
    // True while the manager writes its own layout to the storage.
    bool writingToStorage_ = false;
};
