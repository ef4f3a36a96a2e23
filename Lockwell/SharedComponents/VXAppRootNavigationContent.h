// What a column of the main window shows: one model of a few kinds, or nothing. Equal exactly
// when empty, or when carrying the same model.
//
// VXAppRootNavigationContent is the content column's: one of the lists (by its model) or
// nothing. The root navigation model keeps it as its content state; each list names itself by
// it where it joins the window's search.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

class VXAppAccountsListModel;
class VXAppSecurityRecommendationsModel;
class VXGroupInvitationsListModel;
class VXRecentlyDeletedAccountsViewModel;
class VXVerificationCodesListModel;

template <class... Models>
struct VXColumnModel {
    std::variant<std::shared_ptr<Models>..., std::monostate> value = std::monostate{};
    template <typename Model>
    std::shared_ptr<Model> as() const {
        auto* model = std::get_if<std::shared_ptr<Model>>(&value);
        return model ? *model : nullptr;
    }
    bool isEmpty() const { return std::holds_alternative<std::monostate>(value); }
    friend bool operator==(const VXColumnModel&, const VXColumnModel&) = default;
};

struct VXAppRootNavigationContent
    : VXColumnModel<VXAppAccountsListModel, VXGroupInvitationsListModel, VXRecentlyDeletedAccountsViewModel, VXAppSecurityRecommendationsModel,
                    VXVerificationCodesListModel> {
    // The prompt of the window's search field for this content, or none for the field's
    // default (VXSearchPrompt.h); a group is looked up in the groups store of the current
    // dependency store. Main queue.
    std::optional<std::string> searchPrompt() const;
};
