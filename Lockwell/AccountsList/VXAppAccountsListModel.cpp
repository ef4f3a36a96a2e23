#include "Lockwell/AccountsList/VXAppAccountsListModel.h"

#include <algorithm>
#include <tuple>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include "Lockwell/Model/LocalizedStandardCompare.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/UUID.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {

constexpr std::string_view kSortOptionKey = "VXSortOption";
constexpr std::string_view kSortOrderIsForwardKey = "VXSortOrderIsForward";

std::shared_ptr<outside::Defaults> appDefaults() {
    return VXDependency<std::shared_ptr<outside::Defaults>>{VXDependencyKeyPaths::appDefaults}.get();
}

// Networks have no dates: they count as dated at the very beginning.
constexpr outside::Date kDistantPast = VXAccount::kDistantPast;

outside::Date sortingModificationDate(const VXItem& item) {
    const VXAccount* account = item.account();
    return account ? account->lastModifiedDate() : kDistantPast;
}

outside::Date sortingCreationDate(const VXItem& item) {
    const VXAccount* account = item.account();
    if (!account) return kDistantPast;
    return account->creationDate().value_or(account->lastModifiedDate());
}

// By website, against a network: accounts with a website before networks, networks before
// accounts without one and before demonstration accounts.
std::uint32_t websiteRank(const VXItem& item) {
    const VXAccount* account = item.account();
    if (!account) return 1;
    return account->savedAccountRecord() && account->hasValidWebsite() ? 0 : 2;
}

// What an item is sorted by, read once per item rather than at every comparison: the saved
// account (by title and website two saved accounts are ordered by the saved account's own
// comparisons), whether it is a network, the website rank, the date, and, where a network or
// a demonstration account takes part, the title's sort key (its byte order is the localized
// standard comparison) with the key's first bytes as a number.
struct SortEntry {
    std::uint64_t prefix = 0;
    outside::Date date{0};
    const KRTSavedAccount* saved = nullptr;
    bool isNetwork = false;
    std::uint32_t rank = 0;
    std::uint32_t index = 0;
};

SortEntry sortEntry(VXSortOption option, const VXItem& item, bool withTitleKey, std::string& text) {
    SortEntry entry;
    const VXAccount* account = item.account();
    entry.isNetwork = account == nullptr;
    if (account) entry.saved = account->savedAccountRecord();
    switch (option) {
    case VXSortOption::title:
        if (withTitleKey) {
            text = outside::lockwell::localizedStandardSortKey(item.titleForSortingView());
            entry.prefix = outside::lockwell::sortKeyPrefix(text);
        }
        break;
    case VXSortOption::website: entry.rank = websiteRank(item); break;
    case VXSortOption::dateCreated: entry.date = sortingCreationDate(item); break;
    case VXSortOption::dateEdited: entry.date = sortingModificationDate(item); break;
    }
    return entry;
}

int sign(std::weak_ordering order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); }

// Negative when `a` comes before `b` in the forward direction, positive after, 0 where the
// pair is left as it stands (the stable sort keeps it in place). Demonstration accounts
// (previews, tests, performance runs) are ordered by their titles like networks, and by
// website after the accounts with a website and the networks.
int forwardOrder(VXSortOption option, const SortEntry& a, const SortEntry& b, const std::vector<std::string>& texts) {
    auto newestFirst = [](outside::Date x, outside::Date y) { return x > y ? -1 : (x < y ? 1 : 0); };
    switch (option) {
    case VXSortOption::title: {
        // Two saved accounts as the saved-account type orders them; any other pair by the
        // titles as people read them (numbers by value, case aside).
        if (a.saved && b.saved) return sign(a.saved->compare(*b.saved));
        if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
        const int c = texts[a.index].compare(texts[b.index]);
        return (c > 0) - (c < 0);
    }
    case VXSortOption::website:
        if (a.isNetwork && b.isNetwork) return 0;
        if (a.saved && b.saved) return sign(a.saved->compare(*b.saved, KRTSavedAccountComparisonType::website));
        return a.rank < b.rank ? -1 : (a.rank > b.rank ? 1 : 0);
    case VXSortOption::dateCreated:
    case VXSortOption::dateEdited: return newestFirst(a.date, b.date);
    }
    return 0;
}

// The items in forward order by a stable sort: items that compare equal keep their order in
// `items`. (std::stable_sort merges and inserts within the range, so it stays there even
// where the kinds of pair, networks, saved and demonstration accounts, are not ordered
// alike.)
std::vector<VXItem> sortedForward(VXSortOption option, const std::vector<VXItem>& items) {
    // Titles' sort keys are needed only where an item that is no saved account is compared.
    const bool withTitleKey = option == VXSortOption::title && std::any_of(items.begin(), items.end(), [](const VXItem& item) {
                                  return !item.account() || !item.account()->savedAccountRecord();
                              });
    std::vector<std::string> texts(withTitleKey ? items.size() : 0);
    std::string unused;
    std::vector<SortEntry> entries;
    entries.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        entries.push_back(sortEntry(option, items[i], withTitleKey, withTitleKey ? texts[i] : unused));
        entries.back().index = static_cast<std::uint32_t>(i);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const SortEntry& a, const SortEntry& b) { return forwardOrder(option, a, b, texts) < 0; });
    std::vector<VXItem> sorted;
    sorted.reserve(items.size());
    for (const auto& entry : entries) sorted.push_back(items[entry.index]);
    return sorted;
}

std::vector<VXItem> accountItems(const std::vector<VXAccount>& accounts) {
    std::vector<VXItem> out;
    out.reserve(accounts.size());
    for (const auto& account : accounts) out.emplace_back(account);
    return out;
}

}  // namespace

VXAppAccountsListModel::VXAppAccountsListModel(Configuration configuration)
    : configuration_(std::move(configuration)), id_(outside::UUID::random().uuidString()) {}

std::shared_ptr<VXAppAccountsListModel> VXAppAccountsListModel::make(Configuration configuration) {
    std::shared_ptr<VXAppAccountsListModel> model(new VXAppAccountsListModel(std::move(configuration)));
    model->install();
    return model;
}

std::shared_ptr<VXAppAccountsListModel> VXAppAccountsListModel::makeStandalone(Configuration configuration,
                                                                              std::shared_ptr<VXAccountStore> accountStore) {
    std::shared_ptr<VXAppAccountsListModel> model(new VXAppAccountsListModel(std::move(configuration)));
    model->makeStandaloneOver(std::move(accountStore));
    return model;
}

void VXAppAccountsListModel::makeStandaloneOver(std::shared_ptr<VXAccountStore> accountStore) {
    isStandalone_ = true;
    standaloneStore_ = std::move(accountStore);
    install();
    followStoreAnnouncements();
}

void VXAppAccountsListModel::makeStandaloneOverDependencyStore() {
    standaloneFollowsDependencyStore_ = true;
    makeStandaloneOver(nullptr);
}

std::shared_ptr<VXAccountStore> VXAppAccountsListModel::accountStore() const {
    if (isStandalone_ && !standaloneFollowsDependencyStore_) return standaloneStore_;
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

void VXAppAccountsListModel::followStoreAnnouncements() {
    auto store = accountStore();
    if (!store) return;
    store->newAccountPublisher().subscribe(weak_from_this(), [](VXAppAccountsListModel& self, const std::string& id) {
        self.selectedItemIDs.set({VXItem::ID::account(id)});
    });
    store->accountUpdatedPublisher().subscribe(weak_from_this(), [](VXAppAccountsListModel& self, const VXAccountUpdate& update) {
        auto selected = self.selectedItemIDs.get();
        if (selected.erase(VXItem::ID::account(update.oldAccount.id())) == 0) return;
        selected.insert(VXItem::ID::account(update.newAccount.id()));
        self.selectedItemIDs.set(std::move(selected));
    });
}

std::shared_ptr<VXAppAccountsSearchListModel> VXAppAccountsSearchListModel::make() {
    std::shared_ptr<VXAppAccountsSearchListModel> model(new VXAppAccountsSearchListModel());
    model->install();
    return model;
}

void VXAppAccountsListModel::install() {
    // The observer runs only for a real change, after the new set is stored.
    selectedItemIDs.observe(weak_from_this(), [](VXAppAccountsListModel& self, const ItemIDs& oldValue, const ItemIDs& newValue) {
        auto action = self.performAction;  // the handler may replace itself while it runs
        action(Action{Action::SelectionUpdated{oldValue, newValue}});
    });
    searchText.observe(weak_from_this(), [](VXAppAccountsListModel& self, const std::string&, const std::string& text) {
        if (text.empty()) self.highlightSearchText.set("");
        self.updateListedItems();
    });
    observeSortSettings();
    observeItems();
    if (!isStandalone_) observeAccountUpdates();
    observeLoadingState();
}

void VXAppAccountsListModel::observeAccountUpdates() {
    auto store = accountStore();
    if (!store) return;
    // The owner sees the changed account leave the selection and come back under its new
    // identifier, also when the identifier stayed the same.
    store->accountUpdatedPublisher().subscribe(weak_from_this(), [](VXAppAccountsListModel& self, const VXAccountUpdate& update) {
        auto selected = self.selectedItemIDs.get();
        if (selected.erase(VXItem::ID::account(update.oldAccount.id())) == 0) return;
        self.selectedItemIDs.set(selected);
        selected.insert(VXItem::ID::account(update.newAccount.id()));
        self.selectedItemIDs.set(std::move(selected));
    });
}

void VXAppAccountsListModel::observeSortSettings() {
    sortOption.observe(weak_from_this(), [](VXAppAccountsListModel& self, const VXSortOption&, const VXSortOption& option) {
        if (auto defaults = appDefaults()) defaults->setInteger(rawValue(option), kSortOptionKey);
        self.sortItems(false);
    });
    sortOrder.observe(weak_from_this(), [](VXAppAccountsListModel& self, const VXSortOrder&, const VXSortOrder& order) {
        if (auto defaults = appDefaults()) defaults->setBool(order == VXSortOrder::forward, kSortOrderIsForwardKey);
        self.sortItems(true);
    });
    using Kind = Configuration::Kind;
    // A standalone list reads nothing from the dependency store: it lists by title too.
    if (configuration_.kind == Kind::exportList || configuration_.kind == Kind::wifi || isStandalone_) return;
    auto defaults = appDefaults();
    if (!defaults) return;
    // An unknown stored option means title; a missing direction means forward.
    sortOption.set(sortOptionFromRawValue(defaults->integerForKey(kSortOptionKey)).value_or(VXSortOption::title));
    const auto forward = defaults->objectForKey(kSortOrderIsForwardKey);
    sortOrder.set(!forward || defaults->boolForKey(kSortOrderIsForwardKey) ? VXSortOrder::forward : VXSortOrder::reverse);
}

void VXAppAccountsListModel::sortItems(bool orderOnly) {
    if (!orderOnly) {
        sortedItems.set(sortedForward(sortOption.get(), *items.snapshot()));
        sortedItemSections.set(isDateBased(sortOption.get()) ? dateSections(*sortedItems.snapshot(), outside::dispatch::wallNow())
                                                              : std::vector<ItemsSection>{});
        sortedItemsSortOrder.set(VXSortOrder::forward);
    }
    if (sortOrder.get() != sortedItemsSortOrder.get()) {
        std::vector<VXItem> turned = *sortedItems.snapshot();
        std::reverse(turned.begin(), turned.end());
        sortedItems.set(std::move(turned));
        // The sections from the last to the first, each turned around; their names stay.
        std::vector<ItemsSection> sections = *sortedItemSections.snapshot();
        std::reverse(sections.begin(), sections.end());
        for (auto& section : sections) std::reverse(section.items.begin(), section.items.end());
        sortedItemSections.set(std::move(sections));
        sortedItemsSortOrder.set(sortOrder.get());
    }
    updateListedItems();
}

namespace {

UDate icuDate(outside::Date date) { return date.unixSeconds() * 1000.0; }

// The instants a date section starts at, worked out once per computation in the user's
// calendar and time zone: the starts of tomorrow, today and yesterday, and now less 8 and 31
// days (a date after the first is less than 8 whole days old, after the second at most 30).
struct SectionBounds {
    UDate tomorrow = 0, today = 0, yesterday = 0, eightDaysAgo = 0, thirtyOneDaysAgo = 0;
    int yearOfNow = 0;
    bool valid = false;

    SectionBounds(const icu::Calendar& calendar, UDate now) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> c(calendar.clone());
        if (!c) return;
        auto shifted = [&](int days) {
            c->setTime(now, status);
            c->add(UCAL_DATE, days, status);
            return c->getTime(status);
        };
        eightDaysAgo = shifted(-8);
        thirtyOneDaysAgo = shifted(-31);
        auto startOfDay = [&](int days) {
            c->setTime(now, status);
            c->add(UCAL_DATE, days, status);
            for (auto field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND}) c->set(field, 0);
            return c->getTime(status);
        };
        tomorrow = startOfDay(1);
        today = startOfDay(0);
        yesterday = startOfDay(-1);
        c->setTime(now, status);
        yearOfNow = c->get(UCAL_YEAR, status);
        valid = U_SUCCESS(status);
    }
};

// The Gregorian year of dates given in any order, remembering the last year's range (sorted
// items come year by year).
class GregorianYears {
public:
    explicit GregorianYears(int fallback) : fallback_(fallback) {
        UErrorCode status = U_ZERO_ERROR;
        calendar_ = std::make_unique<icu::GregorianCalendar>(status);
        if (U_FAILURE(status)) calendar_.reset();
    }
    int yearOf(UDate date) {
        if (calendar_ && date >= start_ && date < end_) return year_;
        if (!calendar_) return fallback_;
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(date, status);
        const int year = calendar_->get(UCAL_EXTENDED_YEAR, status);
        if (U_FAILURE(status)) return fallback_;
        calendar_->clear();
        calendar_->set(UCAL_EXTENDED_YEAR, year);
        const UDate start = calendar_->getTime(status);
        calendar_->set(UCAL_EXTENDED_YEAR, year + 1);
        const UDate end = calendar_->getTime(status);
        if (U_SUCCESS(status)) std::tie(start_, end_, year_) = std::tuple(start, end, year);
        return year;
    }

private:
    std::unique_ptr<icu::GregorianCalendar> calendar_;
    UDate start_ = 0, end_ = 0;
    int year_ = 0;
    int fallback_;
};

}  // namespace

std::vector<VXAppAccountsListModel::ItemsSection> VXAppAccountsListModel::dateSections(const std::vector<VXItem>& sorted,
                                                                                       outside::Date now) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) return {};
    const SectionBounds bounds(*calendar, icuDate(now));
    GregorianYears years(bounds.yearOfNow);
    const bool byCreation = sortOption.get() == VXSortOption::dateCreated;
    auto key = [&](const VXItem& item) {
        const UDate date = icuDate(byCreation ? sortingCreationDate(item) : sortingModificationDate(item));
        if (bounds.valid) {
            if (date >= bounds.today && date < bounds.tomorrow) return kTodaySectionKey;
            if (date >= bounds.yesterday && date < bounds.today) return kYesterdaySectionKey;
            if (date > bounds.eightDaysAgo) return kThisWeekSectionKey;
            if (date > bounds.thirtyOneDaysAgo) return kPrevious30DaysSectionKey;
        }
        return years.yearOf(date);
    };
    std::map<int, std::vector<VXItem>, std::greater<>> groups;
    for (const auto& item : sorted) groups[key(item)].push_back(item);
    std::vector<ItemsSection> sections;
    sections.reserve(groups.size());
    for (auto& [k, members] : groups) sections.push_back({sectionTitle(k), std::move(members)});
    return sections;
}

std::string VXAppAccountsListModel::sectionTitle(int key) {
    switch (key) {
    case kTodaySectionKey: return VXLocalizedString("Today");
    case kYesterdaySectionKey: return VXLocalizedString("Yesterday");
    case kThisWeekSectionKey: return VXLocalizedString("This Week");
    case kPrevious30DaysSectionKey: return VXLocalizedString("Previous 30 Days");
    default: break;
    }
    // The year as the user's locale writes a Gregorian year, whatever calendar they use.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar gregorian(status);
    gregorian.clear();
    gregorian.set(UCAL_EXTENDED_YEAR, key);
    const UDate start = gregorian.getTime(status);
    icu::SimpleDateFormat format(icu::UnicodeString("r"), icu::Locale::getDefault(), status);
    if (U_SUCCESS(status)) {
        if (std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status)); U_SUCCESS(status) && calendar)
            format.setCalendar(*calendar);
    }
    if (U_FAILURE(status)) {
        KRTLog::main().error("Failed to assign section title in sectionTitle(forKey:).");
        return std::to_string(key);
    }
    icu::UnicodeString text;
    format.format(start, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool VXAppAccountsListModel::shouldShowSections(std::optional<outside::ui::UserInterfaceSizeClass> horizontalSizeClass,
                                                bool isSearchPresented) const {
    if (!searchText.get().empty()) return false;
    if (isSearchPresented && horizontalSizeClass == outside::ui::UserInterfaceSizeClass::compact) return false;
    return isDateBased(sortOption.get());
}

std::vector<VXItem> VXAppAccountsListModel::recentItems() {
    if (auto cached = cachedRecentItems.snapshot(); *cached) return **cached;
    std::vector<VXItem> recent = *items.snapshot();
    std::stable_sort(recent.begin(), recent.end(),
                     [](const VXItem& a, const VXItem& b) { return sortingCreationDate(a) > sortingCreationDate(b); });
    if (recent.size() > 5) recent.erase(recent.begin() + 5, recent.end());
    cachedRecentItems.set(recent);
    return recent;
}

void VXAppAccountsListModel::presentDeleteConfirmation(std::vector<VXItem> items, VXConfirmationDialogPlacement placement) {
    auto all = deleteItemsAlertConfiguration.get();
    if (auto configuration = VXDeleteItemsAlertConfiguration::make(std::move(items))) all.insert_or_assign(placement, std::move(*configuration));
    else all.erase(placement);
    deleteItemsAlertConfiguration.set(std::move(all));
}

outside::ui::TaskHandle VXAppAccountsListModel::deleteItems(const std::vector<VXItem>& items) {
    outside::ui::TaskHandle task;
    auto manager = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
    if (!manager) return task;
    outside::dispatch::Queue::main()->async([task, manager, items] {
        if (!task.isCancelled()) manager->deleteItems(items, {});
    });
    return task;
}

std::optional<VXItem::ID> VXAppAccountsSearchListModel::selectedItemID() const {
    const auto selected = selectedItemIDs.snapshot();
    if (selected->empty()) return std::nullopt;
    return *selected->begin();
}

namespace {

// The value an observer of `observable` was handed, shared rather than copied when it is the
// stored one (it is, unless a later set() has already replaced it).
template <typename T>
std::shared_ptr<const T> sharedValue(const outside::Observable<T>& observable, const T& value) {
    auto stored = observable.snapshot();
    return stored.get() == &value ? stored : std::make_shared<const T>(value);
}

using SharedItems = std::shared_ptr<const std::vector<VXItem>>;
using SharedAccounts = std::shared_ptr<const std::vector<VXAccount>>;

std::pair<SharedItems, SharedAccounts> itemsOfAccounts(const SharedAccounts& accounts) {
    return {std::make_shared<const std::vector<VXItem>>(accountItems(*accounts)), accounts};
}

}  // namespace

void VXAppAccountsListModel::observeItems() {
    using Kind = Configuration::Kind;
    const auto store = accountStore();
    auto weak = weak_from_this();
    // Each publication is handled at once; the current value is gathered before returning.
    // `gather` turns the shared publication into the items and (when it has them at hand) their
    // accounts, so a long list is not copied to be listed.
    auto follow = [this, weak](auto& observable, auto gather) {
        subscriptions_.push_back(observable.observe([weak, gather, &observable](const auto&, const auto& value) {
            if (auto self = weak.lock()) {
                auto [gathered, accountsOfGathered] = gather(sharedValue(observable, value));
                self->setItems(std::move(gathered), std::move(accountsOfGathered));
            }
        }));
        auto [gathered, accountsOfGathered] = gather(observable.snapshot());
        setItems(std::move(gathered), std::move(accountsOfGathered));
    };
    switch (configuration_.kind) {
    case Kind::all:
        if (isStandalone_) {
            if (store) follow(store->accounts, itemsOfAccounts);
        } else if (auto manager = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get()) {
            follow(manager->items, [manager = std::weak_ptr<VXItemStoreManager>(manager)](const SharedItems& items) {
                auto strong = manager.lock();
                return std::pair<SharedItems, SharedAccounts>(items, strong ? strong->accountsOfItems(items) : nullptr);
            });
        }
        break;
    case Kind::passkeys:
        if (store) follow(store->accountsWithPasskeys, itemsOfAccounts);
        break;
    case Kind::myVorerodid:
        if (store) follow(store->accountsInPersonalVaultring, itemsOfAccounts);
        break;
    case Kind::group:
        if (store)
            follow(store->accountsByGroupID, [id = *configuration_.groupID](const std::shared_ptr<const VXAccountStore::AccountsByGroup>& byGroup) {
                auto found = byGroup->find(id);
                if (found == byGroup->end()) return std::pair<SharedItems, SharedAccounts>(std::make_shared<const std::vector<VXItem>>(), nullptr);
                return std::pair<SharedItems, SharedAccounts>(std::make_shared<const std::vector<VXItem>>(accountItems(found->second)),
                                                              SharedAccounts(byGroup, &found->second));
            });
        break;
    case Kind::exportList:
        // Only accounts backed by a saved account can leave through an export.
        if (store)
            follow(store->accounts, [](const SharedAccounts& all) {
                std::vector<VXItem> out;
                for (const auto& account : *all)
                    if (auto saved = account.savedAccount(); saved && saved->canBeExportedViaCredentialExchange()) out.emplace_back(account);
                return std::pair<SharedItems, SharedAccounts>(std::make_shared<const std::vector<VXItem>>(std::move(out)), nullptr);
            });
        break;
    case Kind::wifi:
        if (auto wifi = VXDependency<std::shared_ptr<VXWiFiNetworksStore>>{VXDependencyKeyPaths::wifiStore}.get())
            follow(wifi->savedNetworks, [](const std::shared_ptr<const std::vector<VXWiFiNetwork>>& networks) {
                std::vector<VXItem> out;
                out.reserve(networks->size());
                for (const auto& network : *networks) out.emplace_back(network);
                return std::pair<SharedItems, SharedAccounts>(std::make_shared<const std::vector<VXItem>>(std::move(out)),
                                                              std::make_shared<const std::vector<VXAccount>>());
            });
        break;
    }
}

void VXAppAccountsListModel::observeLoadingState() {
    auto weak = weak_from_this();
    auto mirror = [this, weak](outside::Observable<bool>& loaded) {
        subscriptions_.push_back(loaded.observe([weak](bool, bool value) {
            if (auto self = weak.lock()) self->hasLoadedItems.set(value);
        }));
        hasLoadedItems.set(loaded.get());
    };
    if (configuration_.kind == Configuration::Kind::wifi) {
        if (auto wifi = VXDependency<std::shared_ptr<VXWiFiNetworksStore>>{VXDependencyKeyPaths::wifiStore}.get()) mirror(wifi->loadedNetworks);
    } else if (auto store = accountStore()) {
        mirror(store->hasLoadedAccounts);
    }
}

void VXAppAccountsListModel::setItems(std::shared_ptr<const std::vector<VXItem>> gathered,
                                      std::shared_ptr<const std::vector<VXAccount>> accountsOfGathered) {
    if (!accountsOfGathered) accountsOfGathered = std::make_shared<const std::vector<VXAccount>>(accountsOfItems(*gathered));
    items.setShared(std::move(gathered));
    accounts.setShared(std::move(accountsOfGathered));
    sortItems(false);
    if (*cachedRecentItems.snapshot()) cachedRecentItems.set(std::nullopt);
}

void VXAppAccountsListModel::updateListedItems() {
    if (!searchText.get().empty()) {
        startSearch();
        return;
    }
    if (searchCancelled_) *searchCancelled_ = true;
    const auto sorted = sortedItems.snapshot();
    const bool listsEveryItem = configuration_.kind == Configuration::Kind::wifi ||
                                std::all_of(sorted->begin(), sorted->end(), [](const VXItem& item) { return item.account() != nullptr; });
    if (listsEveryItem) {
        // The sorted items are the listing: shared, not copied.
        listedItems.setShared(sorted);
        listedItemSections.setShared(sortedItemSections.snapshot());
    } else {
        std::vector<VXItem> listed;
        listed.reserve(sorted->size());
        for (const auto& item : *sorted)
            if (item.account()) listed.push_back(item);
        listedItems.set(std::move(listed));
        std::vector<ItemsSection> sections;
        for (const auto& section : *sortedItemSections.snapshot()) {
            ItemsSection kept{section.sectionName, {}};
            for (const auto& item : section.items)
                if (item.account()) kept.items.push_back(item);
            if (!kept.items.empty()) sections.push_back(std::move(kept));
        }
        listedItemSections.set(std::move(sections));
    }
    highlightSearchText.set("");
}

void VXAppAccountsListModel::startSearch() {
    if (searchCancelled_) *searchCancelled_ = true;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    searchCancelled_ = cancelled;
    const bool everyKind = configuration_.kind == Configuration::Kind::all || configuration_.kind == Configuration::Kind::wifi;
    // The sorted items are searched where they are: a snapshot stays as it is while later
    // publications replace it.
    auto candidates = sortedItems.snapshot();
    if (isStandalone_) {
        // Answered at once, so whoever set the text can read the listing right after.
        std::vector<VXItem> results;
        if (auto store = accountStore())
            for (auto& account : store->filter(accountsOfItems(*candidates), searchText.get())) results.emplace_back(std::move(account));
        listedItems.set(std::move(results));
        highlightSearchText.set(searchText.get());
        return;
    }
    auto manager = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
    outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)
        ->async([weak = weak_from_this(), cancelled, text = searchText.get(), candidates = std::move(candidates), manager, everyKind] {
            // A model released before the search starts wants no results.
            if (*cancelled || !manager || weak.expired()) return;
            // A list of accounts only searches its accounts.
            std::vector<VXItem> items;
            if (!everyKind)
                for (const auto& item : *candidates)
                    if (item.account()) items.push_back(item);
            auto results = manager->filter(everyKind ? *candidates : items, text);
            if (*cancelled) return;
            outside::dispatch::Queue::main()->async([weak, cancelled, text, results = std::move(results)]() mutable {
                auto self = weak.lock();
                if (!self || *cancelled) return;
                self->listedItems.set(std::move(results));
                self->highlightSearchText.set(text);
            });
        });
}

std::optional<std::string> VXAppAccountsListModel::singleListedAccountID() const {
    const auto listed = listedItems.snapshot();
    if (listed->size() != 1 || !listed->front().account()) return std::nullopt;
    return listed->front().account()->id();
}

void VXAppAccountsListModel::selectAndScrollToItem(const VXItem::ID& itemID) {
    selectedItemIDs.set(ItemIDs{itemID});
    itemIDToScrollTo.set(itemID);
}

std::vector<VXItem> VXAppAccountsListModel::listedItemsWithIDs(const ItemIDs& ids) const {
    // Views ask at every evaluation, mostly with nothing selected: the index of a new listing
    // is made only when something is looked up in it.
    if (ids.empty()) return {};
    auto listing = listedItems.snapshot();
    if (listedIndex_.listing != listing) {
        listedIndex_.positions.clear();
        listedIndex_.positions.reserve(listing->size());
        for (std::size_t i = 0; i < listing->size(); ++i) listedIndex_.positions.emplace((*listing)[i].id(), i);
        listedIndex_.listing = listing;
    }
    std::vector<std::size_t> found;
    for (const auto& id : ids) {
        auto [from, to] = listedIndex_.positions.equal_range(id);
        for (auto it = from; it != to; ++it) found.push_back(it->second);
    }
    std::sort(found.begin(), found.end());
    std::vector<VXItem> items;
    items.reserve(found.size());
    for (std::size_t i : found) items.push_back((*listing)[i]);
    return items;
}
