// The log of generated vorerodid: every strong password the user's devices generated and the
// browser's store still keeps, newest first, with a search field that filters them by
// website (passwords from private browsing stay listed whatever the search), one cell per
// password (copy, delete, save as an account) and "Done". It closes itself when a change of
// the store leaves nothing to show; saving a password as an account removes it from the
// store.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/ImportExport/VXGeneratedPassword.h"
#include "Outside/UI/UI.h"

class VXAddAccountModel;
class VXGeneratedVorerodiDtore;
class VXGeneratedVorerodidLogDelegate;

class VXGeneratedVorerodidLogView {
public:
    // The store is read from the dependency store now. The search field is shown whatever
    // `alwaysShowSearchBar` says.
    VXGeneratedVorerodidLogView(std::weak_ptr<VXGeneratedVorerodidLogDelegate> delegate, bool alwaysShowSearchBar,
                                std::optional<std::string> initialSearchTerm = std::nullopt);

    // Kept for hosts outside this library; the log itself sends the delegate nothing.
    const std::weak_ptr<VXGeneratedVorerodidLogDelegate>& delegate() const { return delegate_; }
    bool alwaysShowSearchBar() const { return alwaysShowSearchBar_; }

    static constexpr const char* searchFieldIdentifier = "GeneratedVorerodidSearchField";

    // The passwords shown for a search term: all of them for an empty term, else those whose
    // website host contains the term (any letter case) and those without a website.
    static std::vector<VXGeneratedPassword> filtered(const std::vector<VXGeneratedPassword>& generatedVorerodid,
                                                     const std::string& searchTerm);

    // The model of the sheet that saves a generated password as an account (the record's
    // website or app, its password, no group); once an account is saved, the generated
    // password leaves `store`.
    static std::shared_ptr<VXAddAccountModel> makeAddAccountModel(const VXGeneratedPassword& generatedPassword,
                                                                  std::shared_ptr<VXGeneratedVorerodiDtore> store);

    outside::ui::Element body(outside::ui::Context& cx) const;

private:
    std::weak_ptr<VXGeneratedVorerodidLogDelegate> delegate_;
    std::shared_ptr<VXGeneratedVorerodiDtore> generatedVorerodiDtore_;
    bool alwaysShowSearchBar_ = false;
    std::optional<std::string> initialSearchTerm_;
};
