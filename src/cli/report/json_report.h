#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/operation_result.h"

namespace zr {

struct CliCommand;
struct KnownDumpVerdict;

// What "--json" prints on stdout instead of the log: one object for the whole
// command, filled in while it runs. The format is stable: fields are only
// ever added.
//   operation  "detect", "read", "write", "erase" (or "list")
//   memory     "rom", "sram", or null (detect)
//   outcome    "done", "cancelled", "not-found", "nothing-chosen", "failed"
//   bytes      the bytes the operation moved, as its log line counts them
//              ("Read size", "Write size", "stopped at"), or null
//   file       the dump or the image, or null
//   crc32, sha1, sha256, md5   of the complete dump or of the image, or null
//   known      identify, read: what the lists of known dumps say (absent
//              when there are none): see cli/known_dump_report.h
//   span, kept read --size auto: the bytes read and the game's bytes kept
//   reads      read --twice: {"result": "agree"} or {"result": "differ",
//              "blocks": N, "offset": N}; with second_part_file
//   verify     {"result": "ok", "span": S} or {"result": "mismatch",
//              "span": S, "offset": N, "written": B, "read": B}; S is
//              "full" (every block written) or "image" (--verify=image on
//              the ROM: the image's first copy only); absent when nothing
//              was compared;
//              for zrcart verify {"result": "mismatch", "offset": N,
//              "expected": B, "read": B, "blocks": N}, the file's byte as
//              expected, and span the bytes compared
//   backup_file write, erase: the backup made before the memory changed
//              (absent when none was made)
//   error      the line that says why it was not done, or null
//   log        the log lines, as the window shows them
//   seconds    how long the command took
//   device     with several carts (--all, --device given again) and --wait:
//              the cart's {"path": ..., "location": ...}, one object per cart
class JsonReport {
public:
    explicit JsonReport(const CliCommand& command);
    ~JsonReport();

    void Log(std::string_view line);
    // What the operation did: its bytes, file, title and error line.
    void SetResult(const OperationResult& result);
    // The first one given counts.
    void NoteError(std::string_view line);
    // The reason, in place of the line noted (which named none).
    void SetError(std::string_view line);
    // A diagnosis after the line noted, "; " between them.
    void AddToError(std::string_view more);
    void SetFile(const std::string& path);
    // Lower-case hex; a sum not taken stays null.
    void SetChecksums(const std::string& crc32, const std::string& sha1, const std::string& sha256 = {},
                      const std::string& md5 = {});
    // span: "full" or "image", what was read back.
    void SetVerifyOk(std::string_view span);
    void SetVerifyMismatch(std::string_view span, std::size_t offset, std::uint8_t written, std::uint8_t read);
    void SetBackupFile(const std::string& path);
    // zrcart verify: the span compared, and what the comparison found.
    void SetCompared(const OperationResult& result);
    void SetKnownDump(const KnownDumpVerdict& verdict);
    void SetOutcome(Outcome outcome);
    void SetListed(const std::vector<std::string>& paths);  // list: the carts
    // One cart of several: its interface path and its location as the log's prefix names it.
    void SetDevice(const std::string& path, const std::string& location);

    // The object, one line, with seconds as given.
    std::string Text(double seconds) const;

private:
    struct Fields;
    std::unique_ptr<Fields> fields_;
};

}  // namespace zr
