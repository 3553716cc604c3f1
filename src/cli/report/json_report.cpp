/*
 * Builds the single JSON object for a command. The constructor lays down the common fields as
 * nulls, an empty log and a failed outcome; the setters then overwrite or add keys while the
 * command runs, and Text serialises a copy with the time added. ordered_json keeps insertion
 * order, so the constructor's fields come first and later keys follow in the order they were first
 * set. The setters share that object without a lock, so calls on one report must not overlap.
 */
#include "cli/report/json_report.h"

#include <nlohmann/json.hpp>

#include "cli/cli_args.h"
#include "cli/report/known_dump_report.h"
#include "cli/list_carts.h"
#include "cli/terminal/terminal_frame.h"

namespace zr {

// Defined here so that the header needs no JSON library; the destructor is defaulted below this
// definition because unique_ptr can only delete a complete type.
struct JsonReport::Fields {
    nlohmann::ordered_json object;
};

namespace {

const char* OperationName(CliCommandKind kind)
{
    switch (kind) {
    case CliCommandKind::Detect: return "detect";
    case CliCommandKind::Read: return "read";
    case CliCommandKind::Write: return "write";
    case CliCommandKind::Erase: return "erase";
    case CliCommandKind::List: return "list";
    case CliCommandKind::Verify: return "verify";
    default: return "";
    }
}

const char* OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::NotFound: return "not-found";
    case Outcome::NothingChosen: return "nothing-chosen";
    case Outcome::Failed: return "failed";
    }
    // Reached only by a value that no case lists; it then reads as a failure, not as success.
    return "failed";
}

}  // namespace

JsonReport::JsonReport(const CliCommand& command) : fields_(std::make_unique<Fields>())
{
    auto& o = fields_->object;
    o["operation"] = OperationName(command.kind);
    const bool hasMemory = command.kind == CliCommandKind::Read || command.kind == CliCommandKind::Write ||
                           command.kind == CliCommandKind::Erase || command.kind == CliCommandKind::Verify;
    // Detect and list touch no chosen memory, so they report null whatever command.memory holds.
    o["memory"] = hasMemory ? nlohmann::ordered_json(command.memory == MemoryKind::Rom ? "rom" : "sram") : nullptr;
    o["outcome"] = "failed";  // until the command says otherwise
    o["bytes"] = nullptr;
    o["file"] = nullptr;
    o["crc32"] = nullptr;
    o["sha1"] = nullptr;
    o["sha256"] = nullptr;
    o["md5"] = nullptr;
    o["error"] = nullptr;
    o["log"] = nlohmann::ordered_json::array();
    // The key is present for a write only, true or false; other commands leave it out instead of
    // giving null.
    if (command.kind == CliCommandKind::Write)
        o["erase"] = command.erase;
}

JsonReport::~JsonReport() = default;

void JsonReport::Log(std::string_view line)
{
    auto& o = fields_->object;
    o["log"].push_back(std::string(line));
}

// Copies only what the result holds, so an absent value leaves the key as it was: null for bytes
// and file, missing for title or part_file.
void JsonReport::SetResult(const OperationResult& result)
{
    auto& o = fields_->object;
    if (result.bytes)
        o["bytes"] = *result.bytes;
    if (result.file)
        o["file"] = *result.file;
    if (result.title)
        o["title"] = PrintableTitle(*result.title);
    if (result.partFile)
        o["part_file"] = *result.partFile;
    if (result.keptBytes) {
        // Here bytes is the whole span read and keptBytes the smaller part kept, so both numbers
        // appear beside the plain bytes field.
        o["span"] = result.bytes.value_or(0);
        o["kept"] = *result.keptBytes;
    }
    if (result.readsAgree)
        o["reads"] = {{"result", "agree"}};
    if (result.readsDiffer)
        o["reads"] = {{"result", "differ"}, {"blocks", result.readsDiffer->blocks}, {"offset", result.readsDiffer->firstOffset}};
    if (result.secondPartFile)
        o["second_part_file"] = *result.secondPartFile;
    // Goes through NoteError, so an error noted earlier in the run is not replaced by this one.
    if (!result.error.empty())
        NoteError(result.error);
}

void JsonReport::NoteError(std::string_view line)
{
    auto& error = fields_->object["error"];
    if (error.is_null())
        error = std::string(line);
}

void JsonReport::SetError(std::string_view line)
{
    fields_->object["error"] = std::string(line);
}

void JsonReport::AddToError(std::string_view more)
{
    auto& error = fields_->object["error"];
    // With "a" noted, adding "b" gives "a; b"; with nothing noted, "b" stands alone. The get is
    // sound because error only ever holds null or a string.
    error = error.is_null() ? std::string(more) : error.get<std::string>() + "; " + std::string(more);
}

void JsonReport::SetFile(const std::string& path)
{
    fields_->object["file"] = path;
}

void JsonReport::SetChecksums(const std::string& crc32, const std::string& sha1, const std::string& sha256,
                              const std::string& md5)
{
    auto& o = fields_->object;
    // Pointers keep the four strings from being copied into the list. An empty sum writes null
    // even over a value set earlier, so a call replaces all four together.
    for (const auto& [name, value] : {std::pair{"crc32", &crc32}, {"sha1", &sha1}, {"sha256", &sha256}, {"md5", &md5}})
        o[name] = value->empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(*value);
}

void JsonReport::SetVerifyOk(std::string_view span)
{
    fields_->object["verify"] = {{"result", "ok"}, {"span", span}};
}

void JsonReport::SetVerifyMismatch(std::string_view span, std::size_t offset, std::uint8_t written, std::uint8_t read)
{
    // The two bytes are unsigned integers, so they come out as JSON numbers such as 255, not as
    // characters.
    fields_->object["verify"] = {
        {"result", "mismatch"}, {"span", span}, {"offset", offset}, {"written", written}, {"read", read}};
}

void JsonReport::SetBackupFile(const std::string& path)
{
    fields_->object["backup_file"] = path;
}

void JsonReport::SetCompared(const OperationResult& result)
{
    auto& o = fields_->object;
    // A run that stopped in an earlier phase gets neither span nor verify, so a reader can tell
    // "not compared" from "compared and different".
    if (result.phase != Phase::Verify && result.phase != Phase::Finished)
        return;  // nothing was compared
    o["span"] = result.bytes.value_or(0);
    if (result.outcome == Outcome::Done)
        o["verify"] = {{"result", "ok"}};
    else if (result.verifyDiffer)
        o["verify"] = {{"result", "mismatch"},
                       {"offset", result.verifyDiffer->offset},
                       {"expected", result.verifyDiffer->written},
                       {"read", result.verifyDiffer->read},
                       {"blocks", result.verifyDiffer->blocks}};
}

void JsonReport::SetKnownDump(const KnownDumpVerdict& verdict)
{
    fields_->object["known"] = KnownDumpJson(verdict);
}

void JsonReport::SetOutcome(Outcome outcome)
{
    fields_->object["outcome"] = OutcomeName(outcome);
}

void JsonReport::SetListed(const std::vector<std::string>& paths)
{
    auto carts = nlohmann::ordered_json::array();
    for (const auto& path : paths) {
        // bus and port start as null and stay so for a path that gives no USB location, so every
        // cart has the same three keys.
        nlohmann::ordered_json cart = {{"path", path}, {"bus", nullptr}, {"port", nullptr}};
        if (const auto where = UsbLocationOf(path)) {
            cart["bus"] = where->bus;
            cart["port"] = where->ports;
        }
        carts.push_back(std::move(cart));
    }
    fields_->object["carts"] = std::move(carts);
}

void JsonReport::SetDevice(const std::string& path, const std::string& location)
{
    fields_->object["device"] = {{"path", path}, {"location", location}};
}

std::string JsonReport::Text(double seconds) const
{
    // Works on a copy, so the stored object never gains seconds and a later call can give another
    // time.
    nlohmann::ordered_json object = fields_->object;
    object["seconds"] = seconds;
    // Paths and titles are bytes, not always UTF-8: what is not shows as U+FFFD.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace zr
