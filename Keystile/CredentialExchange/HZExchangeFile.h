// An export kept as a file: the exchange JSON of the whole store, at the path the person chose.
// The file holds passwords and keys, so it is written once, in full, owner-only (0600): a
// temporary file beside it in the same folder, flushed and renamed over the path. No copy goes
// anywhere else (no shared temporary folder), and a failed write leaves nothing behind.
#pragma once

#include <filesystem>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"
#include "Outside/Base/Result.h"

outside::Status hz_writeExchangeFile(const std::filesystem::path& path, const HZExportedCredentialData& data);
// Reads and decodes a document written by any exchange exporter (at most 256 MiB).
outside::Result<HZExportedCredentialData> hz_readExchangeFile(const std::filesystem::path& path);
