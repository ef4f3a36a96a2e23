#include "Keyminder/AgentSheetPresenter.h"

#include <cstdlib>

#include "Keyminder/KeyminderLog.h"
#include "Outside/Base/Coding.h"

namespace outside::keyminder {

namespace {

constexpr std::string_view kSheetErrorDomain = "com.zantic.Keyminder.Sheet";
// A sheet lists a person's passkeys for one site: far fewer than this.
constexpr std::size_t kMaximumChoices = 256;
constexpr std::size_t kMaximumText = 64 * 1024;

Error malformed(std::string what) { return Error::withDescription(std::string(kSheetErrorDomain), 1, std::move(what)); }

Result<Value::Dictionary> decodeObject(std::string_view text) {
    if (text.size() > kMaximumText) return malformed("The sheet's message is too long.");
    DecodeLimits limits;
    limits.maxDepth = 4;
    auto value = json::decode(text, limits);
    if (!value) return value.error();
    if (!value->asDictionary()) return malformed("The sheet's message is not an object.");
    // Moved out whole: a PIN in it is wiped by its reader, not left in a copy.
    return std::move(*value->asDictionary());
}

constexpr std::size_t kMaximumPIN = 255;  // a key takes at most 63 bytes; room for a refusal

const std::string* stringField(const Value::Dictionary& fields, const char* key) {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : it->second.asString();
}

}  // namespace

void wipePIN(std::string& pin) { agent::PanelCeremonies::wipe(pin); }

std::string encodeSheetQuestion(const SheetQuestion& question) {
    Value::Dictionary fields;
    fields["kind"] = Value(question.kind == SheetQuestion::Kind::confirmRegistration ? "confirmRegistration"
                           : question.kind == SheetQuestion::Kind::enterPIN        ? "enterPIN"
                           : question.kind == SheetQuestion::Kind::enterLoginPassword ? "enterLoginPassword"
                                                                                   : "chooseLoginChoice");
    fields["relyingParty"] = Value(question.relyingParty);
    fields["userName"] = Value(question.userName);
    Value::Array choices;
    for (const auto& c : question.choices) choices.emplace_back(c);
    fields["choices"] = Value(std::move(choices));
    if (question.kind == SheetQuestion::Kind::enterPIN) {
        if (question.pinRetriesLeft) fields["retriesLeft"] = Value(static_cast<std::int64_t>(*question.pinRetriesLeft));
        fields["wrongPIN"] = Value(question.pinWasWrong);
    }
    auto text = json::encode(Value(std::move(fields)));
    return text ? *text : std::string("{}");
}

Result<SheetQuestion> decodeSheetQuestion(std::string_view text) {
    auto fields = decodeObject(text);
    if (!fields) return fields.error();
    SheetQuestion question;
    const auto* kind = stringField(*fields, "kind");
    const auto* relyingParty = stringField(*fields, "relyingParty");
    if (!kind || !relyingParty) return malformed("The question lacks its kind or relying party.");
    if (*kind == "confirmRegistration") question.kind = SheetQuestion::Kind::confirmRegistration;
    else if (*kind == "chooseLoginChoice") question.kind = SheetQuestion::Kind::chooseLoginChoice;
    else if (*kind == "enterPIN") question.kind = SheetQuestion::Kind::enterPIN;
    else if (*kind == "enterLoginPassword") question.kind = SheetQuestion::Kind::enterLoginPassword;
    else return malformed("The question's kind is unknown.");
    question.relyingParty = *relyingParty;
    if (const auto* user = stringField(*fields, "userName")) question.userName = *user;
    if (auto it = fields->find("choices"); it != fields->end()) {
        const auto* list = it->second.asArray();
        if (!list || list->size() > kMaximumChoices) return malformed("The question's choices are not a short list.");
        for (const auto& c : *list) {
            if (!c.asString()) return malformed("A choice is not text.");
            question.choices.push_back(*c.asString());
        }
    }
    if (auto it = fields->find("retriesLeft"); it != fields->end()) {
        auto retries = it->second.asInt64();
        if (!retries || *retries < 0) return malformed("The question's retries are not a count.");
        question.pinRetriesLeft = static_cast<std::uint64_t>(*retries);
    }
    if (auto it = fields->find("wrongPIN"); it != fields->end()) {
        if (!it->second.asBool()) return malformed("The question's wrong PIN flag is not a Boolean.");
        question.pinWasWrong = *it->second.asBool();
    }
    return question;
}

std::string encodeSheetAnswer(const SheetAnswer& answer) {
    Value::Dictionary fields;
    fields["approved"] = Value(answer.approved);
    if (answer.choice) fields["choice"] = Value(static_cast<std::int64_t>(*answer.choice));
    if (!answer.pin.empty()) fields["pin"] = Value(answer.pin);
    Value message(std::move(fields));
    auto text = json::encode(message);
    if (auto* sent = message.asDictionary()) {
        if (auto it = sent->find("pin"); it != sent->end()) wipePIN(const_cast<std::string&>(*it->second.asString()));
    }
    return text ? *text : std::string("{}");
}

Result<SheetAnswer> decodeSheetAnswer(std::string_view text) {
    auto fields = decodeObject(text);
    if (!fields) return fields.error();
    SheetAnswer answer;
    auto approved = fields->find("approved");
    if (approved == fields->end() || !approved->second.asBool()) return malformed("The answer does not say whether the user agreed.");
    answer.approved = *approved->second.asBool();
    if (auto it = fields->find("choice"); it != fields->end()) {
        auto index = it->second.asInt64();
        if (!index || *index < 0) return malformed("The answer's choice is not an index.");
        answer.choice = static_cast<std::size_t>(*index);
    }
    if (auto it = fields->find("pin"); it != fields->end()) {
        // The decoded message is ours alone: its copy of the PIN is wiped here.
        auto* pin = const_cast<std::string*>(it->second.asString());
        if (!pin || pin->size() > kMaximumPIN) {
            if (pin) wipePIN(*pin);
            return malformed("The answer's PIN is not short text.");
        }
        answer.pin = *pin;
        wipePIN(*pin);
    }
    return answer;
}

AgentSheetPresenter::AgentSheetPresenter(SheetRunner runner, std::function<bool()> userCanAnswer)
    : runner_(std::move(runner)), userCanAnswer_(std::move(userCanAnswer)) {}

bool AgentSheetPresenter::displayAvailable() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

std::string AgentSheetPresenter::titleForLoginChoice(const JWXPlatformPublicKeyCredentialLoginChoice& choice) {
    const auto& customTitle = choice.customTitle();
    const auto& groupName = choice.groupName();
    std::string title = customTitle && !customTitle->empty() ? *customTitle : choice.name();
    if (groupName && !groupName->empty()) title += " (" + *groupName + ")";
    else if (choice.externalCredentialProviderName()) title += " (" + *choice.externalCredentialProviderName() + ")";
    return title;
}

std::optional<SheetAnswer> AgentSheetPresenter::ask(const SheetQuestion& question, agent::QuestionCancellation& cancellation) const {
    if (!runner_ || !userCanAnswer_ || !userCanAnswer_()) {
        authorizationLog().error("No user can answer the sheet for {}; the request is refused", {log::Pub(question.relyingParty)});
        return std::nullopt;
    }
    if (cancellation.isCancelled()) return std::nullopt;
    auto answer = runner_(question, cancellation);
    // An answer that crossed the withdrawal is not the person's answer to a live request.
    if (cancellation.isCancelled()) return std::nullopt;
    return answer;
}

std::optional<std::size_t> AgentSheetPresenter::chooseLoginChoice(const std::vector<JWXPlatformPublicKeyCredentialLoginChoice>& choices,
                                                                  agent::QuestionCancellation& cancellation) {
    if (choices.empty()) return std::nullopt;
    SheetQuestion question;
    question.kind = SheetQuestion::Kind::chooseLoginChoice;
    question.relyingParty = choices.front().relyingPartyIdentifier().value_or("");
    for (const auto& choice : choices) question.choices.push_back(titleForLoginChoice(choice));
    auto answer = ask(question, cancellation);
    // Only a pick of one of the offered choices counts.
    if (!answer || !answer->approved || !answer->choice || *answer->choice >= choices.size()) return std::nullopt;
    return answer->choice;
}

bool AgentSheetPresenter::confirmRegistration(const std::string& relyingParty, const std::string& userName,
                                              agent::QuestionCancellation& cancellation) {
    SheetQuestion question;
    question.kind = SheetQuestion::Kind::confirmRegistration;
    question.relyingParty = relyingParty;
    question.userName = userName;
    auto answer = ask(question, cancellation);
    return answer && answer->approved && !answer->choice;
}

std::optional<std::string> AgentSheetPresenter::requestPIN(const agent::PanelCeremonies::PINRequest& request,
                                                           agent::QuestionCancellation& cancellation) {
    SheetQuestion question;
    question.kind = SheetQuestion::Kind::enterPIN;
    question.relyingParty = request.relyingParty;
    question.pinRetriesLeft = request.retriesLeft;
    question.pinWasWrong = request.previousWasWrong;
    return askSecret(question, cancellation);
}

std::optional<std::string> AgentSheetPresenter::requestLoginPassword(const std::string& relyingParty, agent::QuestionCancellation& cancellation) {
    SheetQuestion question;
    question.kind = SheetQuestion::Kind::enterLoginPassword;
    question.relyingParty = relyingParty;
    return askSecret(question, cancellation);
}

std::optional<std::string> AgentSheetPresenter::askSecret(const SheetQuestion& question, agent::QuestionCancellation& cancellation) const {
    auto answer = ask(question, cancellation);
    if (!answer) return std::nullopt;
    std::optional<std::string> pin;
    if (answer->approved && !answer->choice && !answer->pin.empty()) pin = answer->pin;
    wipePIN(answer->pin);
    return pin;
}

}  // namespace outside::keyminder
