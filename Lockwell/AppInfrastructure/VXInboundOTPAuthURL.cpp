/*
 * Hashes a link's context, derives the domain hint from its page, and stores the link's generator
 * on the account the user chose. The chosen item passes through a chain of checks that ends in a
 * generator or nothing; only a generator reaches the store, whose callback then leads to the
 * completion.
 */
#include "Lockwell/AppInfrastructure/VXInboundOTPAuthURL.h"

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

std::size_t VXInboundOTPAuthURLContext::hash() const {
    const std::size_t link = std::hash<std::string>{}(otpAuthURL.absoluteString());
    const std::size_t page = pageURL ? std::hash<std::string>{}(pageURL->absoluteString()) : 0;
    // The shifts and the constant make the mix asymmetric: with a plain XOR, a link and a page of
    // equal hash would cancel to 0.
    return link ^ (page + 0x9e3779b97f4a7c15ULL + (link << 6) + (link >> 2));
}

std::set<std::string> VXInboundOTPAuthURLContext::domainNameHintStrings() const {
    if (!pageURL || !pageURL->host()) return {};
    auto domain = outside::highLevelDomain(*pageURL->host());
    if (!domain) return {};
    return {*domain};
}

std::shared_ptr<VXInboundOTPAuthURLModel> VXInboundOTPAuthURLModel::make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore) {
    if (!savedAccountStore) savedAccountStore = KRTSavedAccountStore::sharedStore();
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<VXInboundOTPAuthURLModel>(new VXInboundOTPAuthURLModel(std::move(savedAccountStore)));
}

VXInboundOTPAuthURLModel::VXInboundOTPAuthURLModel(std::shared_ptr<KRTSavedAccountStore> savedAccountStore)
    : savedAccountStore_(std::move(savedAccountStore)) {}

void VXInboundOTPAuthURLModel::handleChosenItem(const std::optional<VXItem>& item, const VXInboundOTPAuthURLContext& context,
                                                Completion completion) {
    const VXAccount* account = item ? item->account() : nullptr;
    KRTSavedAccountPtr saved = account ? account->savedAccount() : nullptr;
    // Each step passes emptiness on, so this one test covers a missing item, account, saved
    // account or generator.
    auto generator = saved ? KRTTOTPGenerator::initWithOTPAuthURL(context.otpAuthURL) : std::nullopt;
    if (!generator) {
        // Runs before handleChosenItem returns, unlike the completion after a save.
        completion(std::nullopt);
        return;
    }
    // The store's callback may come on its own queue; the caller hears on the main queue.
    savedAccountStore_->saveTOTPGenerator(*generator, saved, [saved, completion = std::move(completion)](KRTSavedAccountPtr) {
        // The answer is built from the captured `saved`, and nothing here refers to the model.
        outside::dispatch::Queue::main()->async([saved, completion] { completion(VXAccount(saved)); });
    });
}
