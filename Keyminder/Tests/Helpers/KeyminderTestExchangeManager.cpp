// The password manager's export to another app through the real agent, as a person walks it:
// this program stands where the password manager stands (the registry knows it as the
// password manager app, and it holds the app's entitlements), installs the app's picker of
// destination apps, exports a document through its export manager and walks the sheet the
// picker shows: Continue on the start page (the account has no password, so nothing is asked), the
// importing app chosen from the list by its name, Continue, "Continue in …". The sheet then
// starts the importing app through the desktop's workspace with its import token.
//
//   KeyminderTestExchangeManager <document> <importer's application identifier> <importer's name>
//
// Prints {"version", "exported", "error", "offered", "confirmation"} once the importer is done
// (below): the negotiated version,
// whether the export was handed over, the application identifiers the sheet offered and the
// confirmation page's title.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Lockwell/AppShell/VXCredentialExchangeExportFlow.h"
#include "Lockwell/ImportExport/VXCredentialExchangeViewController.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/UI/Inspector.h"

using outside::Value;
using Flow = VXCredentialExchangeExportFlow;

namespace {

Value::Dictionary result;
bool exportEnded = false;
bool flowEnded = false;

// Like the app, which stays open after an export, this program leaves only once the importer
// has written what it imported ($KEYMINDER_TEST_EXCHANGE_RESULT): the agent ends an exchange
// whose exporter leaves before the importer came while no sheet is connected either.
void stopWhenDone() {
    if (!exportEnded || !flowEnded) return;
    const char* imported = std::getenv("KEYMINDER_TEST_EXCHANGE_RESULT");
    if (imported && *imported && !std::filesystem::exists(imported) && !result.count("error")) {
        outside::dispatch::Queue::main()->after(std::chrono::milliseconds(50), stopWhenDone);
        return;
    }
    std::cout << outside::json::encode(Value(result)).valueOr("{}") << std::endl;
    outside::dispatch::stopMain(0);
}

struct SheetOfFlow {
    std::shared_ptr<Flow> flow;
    bool operator==(const SheetOfFlow&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const { return flow->body(cx); }
};

// The toolbar button of a page of the sheet (each page carries the sheet's toolbar).
outside::ui::NodeRef buttonOf(outside::ui::Inspector& ui, const std::string& page, const std::string& button) {
    for (const auto& item : ui.byId(page).toolbar()) {
        if (item.identifier() == button) return item;
        if (auto found = item.byId(button)) return found;
    }
    return ui.byId(page).byId(button);
}

// Walks the sheet one step at a time as its pages come up; gives up on a page after 30 s.
struct Walk {
    std::shared_ptr<Flow> flow;
    std::string importer, importerName;
    std::unique_ptr<outside::ui::Inspector> ui;
    int step = 0, tries = 0;
};

void walk(std::shared_ptr<Walk> w) {
    if (!w->ui) w->ui = std::make_unique<outside::ui::Inspector>(outside::ui::Element(SheetOfFlow{w->flow}));
    auto& ui = *w->ui;
    ui.update();
    bool advanced = false;
    switch (w->step) {
    case 0:
        advanced = buttonOf(ui, "ExportStartPage", "ExportContinueButton").press();
        break;
    case 1:
        if (ui.byId("ExportDestinationPage")) {
            auto controller = std::dynamic_pointer_cast<VXCredentialExchangeViewController>(w->flow->sheet());
            Value::Array offered;
            if (controller && controller->hostedView())
                for (const auto& candidate : controller->hostedView()->destinationCandidates()) offered.emplace_back(candidate.id);
            result["offered"] = Value(std::move(offered));
            advanced = ui.byText(w->importerName).select();
        }
        break;
    case 2:
        advanced = buttonOf(ui, "ExportDestinationPage", "ExportContinueButton").press();
        break;
    case 3:
        if (auto launch = buttonOf(ui, "ExportConfirmationPage", "ExportLaunchButton")) {
            auto controller = std::dynamic_pointer_cast<VXCredentialExchangeViewController>(w->flow->sheet());
            if (controller && controller->hostedView()) result["confirmation"] = Value(controller->hostedView()->confirmationTitle());
            advanced = launch.press();
        }
        break;
    default:
        return;
    }
    if (advanced) {
        ++w->step;
        w->tries = 0;
    } else if (++w->tries > 1500) {
        auto controller = std::dynamic_pointer_cast<VXCredentialExchangeViewController>(w->flow->sheet());
        const bool selected = controller && controller->hostedView() && controller->hostedView()->selectedDestinationApplicationID.get();
        auto button = buttonOf(ui, "ExportDestinationPage", "ExportContinueButton");
        result["error"] = Value("the sheet did not reach step " + std::to_string(w->step) + (selected ? " selected" : "") +
                                (button ? " button" : "") + (button && button.isEnabled() ? " enabled" : "") +
                                (button && button.isHidden() ? " hidden" : ""));
        return w->flow->cancel();
    }
    outside::dispatch::Queue::main()->after(std::chrono::milliseconds(20), [w] { walk(w); });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: KeyminderTestExchangeManager <document> <importer application identifier> <importer name>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ifstream::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto document = HZExportedCredentialData::decodeJSON(text);
    if (!document) return 2;

    // The person who exports has no password on this account, so the sheet's authentication
    // passes without a prompt.
    outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<NoPasswordAuthenticator>(); });
    Flow::install();
    const std::string importer = argv[2], importerName = argv[3];
    auto shown = Flow::current().observe(
        [importer, importerName](const std::shared_ptr<Flow>& before, const std::shared_ptr<Flow>& now) {
            if (now) {
                auto w = std::make_shared<Walk>();
                w->flow = now;
                w->importer = importer;
                w->importerName = importerName;
                return walk(w);
            }
            if (before) {
                flowEnded = true;
                stopWhenDone();
            }
        },
        outside::dispatch::Queue::main());

    auto manager = HZCredentialExportManager::make([] { return std::optional<std::string>("x11:1c"); });
    outside::dispatch::Queue::main()->async([manager, data = *document]() mutable {
        manager->requestExport(std::nullopt, [manager, data](outside::Result<HZCredentialExportManager::ExportOptions> chosen) mutable {
            if (!chosen) {
                if (!result.count("error")) result["error"] = Value(chosen.error().debugDescription());
                exportEnded = flowEnded = true;
                return stopWhenDone();
            }
            data = HZExportedCredentialData(std::move(data.accounts), chosen->formatVersion, data.exporterRelyingPartyIdentifier(),
                                            data.exporterDisplayName(), data.timestamp());
            result["version"] = Value(std::string(data.formatVersion().rawValue()));
            manager->exportCredentials(data, [](outside::Status status) {
                result["exported"] = Value(static_cast<bool>(status));
                if (!status) result["error"] = Value(status.error().debugDescription());
                exportEnded = true;
                stopWhenDone();
            });
        });
    });
    // Bounded: a road that stalls ends the program rather than the test's time.
    outside::dispatch::Queue::main()->after(std::chrono::seconds(90), [] {
        if (!result.count("error")) result["error"] = Value("timed out");
        std::cout << outside::json::encode(Value(result)).valueOr("{}") << std::endl;
        outside::dispatch::stopMain(1);
    });
    return outside::dispatch::runMain();
}
