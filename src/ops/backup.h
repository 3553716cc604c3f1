#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ops/backup_choice.h"
#include "ops/operations.h"

namespace zr {

// Saves are never lost: before a write or an erase changes a memory, that
// memory is dumped whole into the saves folder, and nothing changes when
// the dump cannot be made.

// The size box's text of a backup: the memory's whole span, kept whole.
std::string BackupSizeText(MemoryKind memory);

// The folder backups go into, beside the lists of known dumps
// (platform/data_folder.h); nullopt when the system names no such place.
std::optional<std::filesystem::path> DefaultSavesFolder();

// The backup, as Read makes a dump: frame names the file (in the saves
// folder, with the time in its name, never over another) and gives
// BackupSizeText; folder is made first when missing. Done with file naming
// the backup, on disk (Read's dump reaches the disk before it takes its
// name); otherwise the result says why, error reading "the backup could not
// be made: ..." with the reason.
OperationResult BackUp(OperationFrame& frame, CartLink& link, const std::filesystem::path& folder,
                       ProgressListener* progress = nullptr);

}  // namespace zr
