#pragma once

#include "core/memory_kind.h"

namespace zr {

// Which memories are backed up before a write or an erase changes them: the
// SRAM (the default), both (--backup: the ROM too, 8 MiB a time), or none
// (--no-backup). ops/backup.h makes the backup.
enum class BackupChoice { Sram, Both, None };

constexpr bool BacksUp(BackupChoice choice, MemoryKind memory)
{
    return choice == BackupChoice::Both || (choice == BackupChoice::Sram && memory == MemoryKind::Sram);
}

}  // namespace zr
