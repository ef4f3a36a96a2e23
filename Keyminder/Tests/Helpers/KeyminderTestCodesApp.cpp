// A test app of the delivered verification codes: it registers for a stream of codes with the
// agent (started on demand) and prints one JSON line per event, flushed at once, so that the
// test can deliver codes while it runs:
//
//   KeyminderTestCodesApp stream <preferred duration> <count> [consume-first|consume-twice]
//       {"registered": true} or {"ok": false, "domain", "code", "reason"}; then one
//       {"code", "id", "domain"?, "embeddedDomains"} per code; after <count> codes, with
//       consume-first, {"consumed": true} or the error (twice: two such lines); then it ends
//       its stream and prints {"ended": true}. A stream the agent ends first prints
//       {"ended": true, "error"?: ...} when it ends.
//   KeyminderTestCodesApp consume <code JSON>  -> {"consumed": true} or the error
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "Keystile/AgentServices/HZDeliveredVerificationCodesManager.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"

using outside::Value;

namespace {

void print(const Value::Dictionary& fields) {
    auto text = outside::json::encode(Value(fields));
    std::cout << (text ? *text : std::string("{\"ok\": false}")) << std::endl;
}

Value::Dictionary errorFields(const outside::Error& error) {
    return {{"ok", Value(false)}, {"domain", Value(error.domain)}, {"code", Value(error.code)},
            {"reason", Value(error.failureReason().value_or(""))}};
}

void finish(int status) {
    std::cout.flush();
    std::_Exit(status);
}

void consumeThen(HZDeliveredVerificationCodesManager& manager, const HZVerificationCode& code, int times, std::function<void()> then) {
    if (times == 0) return then();
    manager.consumeOneTimeCode(code, true, [&manager, code, times, then](outside::Status status) {
        print(status ? Value::Dictionary{{"consumed", Value(true)}} : errorFields(status.error()));
        consumeThen(manager, code, times - 1, then);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string command = argv[1];
    static HZDeliveredVerificationCodesManager manager;
    if (command == "consume") {
        auto code = HZVerificationCode::decode(std::span(reinterpret_cast<const std::uint8_t*>(argv[2]), std::strlen(argv[2])));
        if (!code) return 2;
        manager.consumeOneTimeCode(*code, [](outside::Status status) {
            print(status ? Value::Dictionary{{"consumed", Value(true)}} : errorFields(status.error()));
            finish(0);
        });
    } else if (command == "stream" && argc >= 4) {
        const double duration = std::strtod(argv[2], nullptr);
        const int count = std::atoi(argv[3]);
        const std::string after = argc >= 5 ? argv[4] : "";
        manager.oneTimeCodes(duration, nullptr, [count, after](outside::Result<HZDeliveredVerificationCodesManager::Codes> codes) {
            if (!codes) {
                print(errorFields(codes.error()));
                finish(0);
            }
            print({{"registered", Value(true)}});
            static auto stream = std::move(*codes);
            static int received = 0;
            static outside::Subscription subscription;
            subscription = stream.consume(
                outside::dispatch::Queue::main(),
                [count, after](HZVerificationCode code) {
                    auto fields = code.jsonValue().asDictionary() ? *code.jsonValue().asDictionary() : Value::Dictionary{};
                    print(fields);
                    if (++received < count) return;
                    const int times = after == "consume-first" ? 1 : after == "consume-twice" ? 2 : 0;
                    consumeThen(manager, code, times, [] {
                        subscription.cancel();
                        print({{"ended", Value(true)}});
                        finish(0);
                    });
                },
                [](std::optional<outside::Error> error) {
                    Value::Dictionary fields{{"ended", Value(true)}};
                    if (error) fields["error"] = Value(errorFields(*error));
                    print(fields);
                    finish(0);
                });
        });
    } else {
        return 2;
    }
    outside::dispatch::runMain(true);
    return 0;
}
