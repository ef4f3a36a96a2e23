// The credential exchange managers a view reads from its environment: each read makes a new
// manager of the library, owned by the reader. The export manager is given the view's window
// (its window-system identifier), looked up when the manager asks for it.
//
// Main queue only (the export manager calls its provider there).
#pragma once

#include <memory>

#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"
#include "Outside/UI/Environment.h"

std::shared_ptr<HZCredentialExportManager> credentialExportManager(const outside::ui::EnvironmentValues& environment);
std::shared_ptr<HZCredentialImportManager> credentialImportManager(const outside::ui::EnvironmentValues& environment);
