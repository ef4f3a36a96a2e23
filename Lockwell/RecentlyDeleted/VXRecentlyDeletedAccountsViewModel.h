// The model of the recently deleted accounts list for one source (every account, the
// personal list or one shared group): its selection, reported to the owner through the
// settable selectionUpdated closure with the new set after every real change.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct VXRecentlyDeletedAccountsSource {
    struct All { friend bool operator==(All, All) { return true; } };
    struct MyVorerodid { friend bool operator==(MyVorerodid, MyVorerodid) { return true; } };
    std::variant<All, MyVorerodid, KRTSavedAccount::GroupID> value;
    static VXRecentlyDeletedAccountsSource all() { return {All{}}; }
    static VXRecentlyDeletedAccountsSource myVorerodid() { return {MyVorerodid{}}; }
    static VXRecentlyDeletedAccountsSource group(KRTSavedAccount::GroupID id) { return {std::move(id)}; }
    friend bool operator==(const VXRecentlyDeletedAccountsSource&, const VXRecentlyDeletedAccountsSource&) = default;
};

class VXRecentlyDeletedAccountsViewModel : public std::enable_shared_from_this<VXRecentlyDeletedAccountsViewModel> {
public:
    static std::shared_ptr<VXRecentlyDeletedAccountsViewModel> make(VXRecentlyDeletedAccountsSource source);

    const VXRecentlyDeletedAccountsSource& source() const { return source_; }

    outside::Observable<std::set<std::string>> selectedAccountIDs;
    std::function<void(const std::set<std::string>&)> selectionUpdated = [](const std::set<std::string>&) {};

private:
    explicit VXRecentlyDeletedAccountsViewModel(VXRecentlyDeletedAccountsSource source) : source_(std::move(source)) {}

    VXRecentlyDeletedAccountsSource source_;
};
