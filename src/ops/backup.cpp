/*
 * Dumps a cart memory into a folder before it is changed. BackUp makes the folder, lets Read do
 * the dump, and rewords whatever went wrong into one error form, keeping Read's outcome so that
 * the caller can still tell a cancel from a missing cart.
 */
#include "ops/backup.h"

#include <system_error>

#include "ops/image.h"
#include "platform/data_folder.h"
#include "platform/path.h"

namespace zr {

std::string BackupSizeText(MemoryKind memory)
{
    return std::to_string(MemorySpan(memory));
}

std::optional<std::filesystem::path> DefaultSavesFolder()
{
    const auto lists = platform::KnownDumpsFolder();
    if (!lists)
        return std::nullopt;
    return lists->parent_path() / "saves";
}

OperationResult BackUp(OperationFrame& frame, CartLink& link, const std::filesystem::path& folder,
                       ProgressListener* progress)
{
    // Done becomes Failed here, so that a result carrying this error cannot pass for a finished
    // backup.
    const auto cannot = [](OperationResult result, const std::string& why) {
        result.outcome = result.outcome == Outcome::Done ? Outcome::Failed : result.outcome;
        result.error = "the backup could not be made: " + why;
        return result;
    };
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An existing folder is no error to create_directories, so ec is tested and not its return
    // value.
    if (ec || !std::filesystem::is_directory(folder, ec))
        return cannot({}, "cannot make the folder " + platform::Utf8FromPath(folder) +
                              (ec ? " (" + ec.message() + ")" : std::string(" (not a folder)")));
    OperationResult result = Read(frame, link, progress, DumpMode::ReplaceWhenComplete);
    if (result.outcome == Outcome::Done)
        return result;
    if (result.outcome == Outcome::NotFound)
        return cannot(std::move(result), "the cart was not found");
    if (result.outcome == Outcome::Cancelled)
        return cannot(std::move(result), "cancelled");
    if (result.outcome == Outcome::NothingChosen)
        return cannot(std::move(result), "no file name could be given to it");
    // why is a copy, so it outlives the move of result below. "Error: disk full" gives "the backup
    // could not be made: disk full".
    const std::string why = result.error.starts_with("Error: ") ? result.error.substr(7) : result.error;
    return cannot(std::move(result), why.empty() ? "the dump failed" : why);
}

}  // namespace zr
