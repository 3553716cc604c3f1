// What the command line prints about a run: each stderr message and log line
// escaped for the terminal, and --json's one object. Whatever the titles,
// file names, log lines and outcomes, a message is one line a terminal cannot
// act on, and the report is exactly one valid UTF-8 JSON object on one line
// that counts what it was given.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "cli/report/json_report.h"
#include "cli/terminal/terminal_frame.h"
#include "fuzz_check.h"
#include "ops/operation_result.h"
#include "utf8_check.h"

namespace {

// The input, taken apart: a byte at a time, or a text up to the next 0xFE.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Text()
    {
        std::string text;
        while (at_ < size_ && data_[at_] != 0xFE)
            text += static_cast<char>(data_[at_++]);
        if (at_ < size_)
            ++at_;
        return text;
    }
    bool More() const { return at_ < size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void CheckPrintable(std::string_view text)
{
    const std::string line = zr::PrintableLine(text);
    const auto points = DecodeUtf8(line);
    ZR_FUZZ_CHECK(points.has_value());
    for (const std::uint32_t p : *points)
        ZR_FUZZ_CHECK(!IsControl(p));
    // Text with nothing to escape stays as it is.
    const auto original = DecodeUtf8(text);
    bool plain = original.has_value();
    if (plain) {
        for (const std::uint32_t p : *original)
            plain = plain && !IsControl(p);
    }
    if (plain)
        ZR_FUZZ_CHECK(line == text);
    // The title too: nothing a terminal acts on.
    const auto title = DecodeUtf8(zr::PrintableTitle(text));
    ZR_FUZZ_CHECK(title.has_value());
    for (const std::uint32_t p : *title)
        ZR_FUZZ_CHECK(!IsControl(p));
}

// What JSON gives back for a text: itself when it is UTF-8.
void CheckText(const nlohmann::json& value, const std::string& given)
{
    ZR_FUZZ_CHECK(value.is_string());
    if (DecodeUtf8(given))
        ZR_FUZZ_CHECK(value.get<std::string>() == given);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    const std::uint8_t shape = in.Byte();
    static constexpr zr::CliCommandKind kKinds[] = {zr::CliCommandKind::Detect, zr::CliCommandKind::Read,
                                                    zr::CliCommandKind::Write, zr::CliCommandKind::Erase,
                                                    zr::CliCommandKind::List};
    static constexpr zr::Outcome kOutcomes[] = {zr::Outcome::Done, zr::Outcome::Cancelled, zr::Outcome::NotFound,
                                                zr::Outcome::NothingChosen, zr::Outcome::Failed};
    static constexpr const char* kOutcomeNames[] = {"done", "cancelled", "not-found", "nothing-chosen", "failed"};
    zr::CliCommand command;
    command.kind = kKinds[shape % 5];
    command.memory = (shape & 0x08) ? zr::MemoryKind::Sram : zr::MemoryKind::Rom;
    command.erase = (shape & 0x10) != 0;
    const std::size_t outcome = (shape >> 5) % 5;

    zr::JsonReport report(command);
    zr::OperationResult result;
    result.title = in.Text();
    result.file = in.Text();
    result.error = in.Text();
    if (shape & 0x80)
        result.partFile = in.Text();
    result.bytes = static_cast<std::int64_t>(in.Byte()) * 2048;
    std::vector<std::string> lines;
    std::vector<std::string> carts;
    while (in.More()) {
        std::string text = in.Text();
        CheckPrintable(text);
        if (command.kind == zr::CliCommandKind::List && (text.size() & 1))
            carts.push_back(std::move(text));
        else
            lines.push_back(std::move(text));
    }
    CheckPrintable(*result.title);
    CheckPrintable(*result.file);
    for (const std::string& line : lines)
        report.Log(line);
    report.SetResult(result);
    if (command.kind == zr::CliCommandKind::List)
        report.SetListed(carts);
    report.SetOutcome(kOutcomes[outcome]);

    const std::string text = report.Text(0.5);
    ZR_FUZZ_CHECK(text.find('\n') == std::string::npos);
    ZR_FUZZ_CHECK(DecodeUtf8(text).has_value());
    // Exactly one object: parse refuses anything after it, and any invalid UTF-8.
    nlohmann::json object;
    try {
        object = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        ZR_FUZZ_CHECK(false);
    }
    ZR_FUZZ_CHECK(object.is_object());
    ZR_FUZZ_CHECK(object["outcome"] == kOutcomeNames[outcome]);
    ZR_FUZZ_CHECK(object["bytes"] == *result.bytes);
    ZR_FUZZ_CHECK(object["seconds"] == 0.5);
    ZR_FUZZ_CHECK(object["log"].is_array() && object["log"].size() == lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        CheckText(object["log"][i], lines[i]);
    CheckText(object["file"], *result.file);
    if (result.error.empty())
        ZR_FUZZ_CHECK(object["error"].is_null());
    else
        CheckText(object["error"], result.error);
    ZR_FUZZ_CHECK(object.contains("part_file") == result.partFile.has_value());
    if (result.partFile)
        CheckText(object["part_file"], *result.partFile);
    // The title as a terminal may show it.
    ZR_FUZZ_CHECK(object["title"] == zr::PrintableTitle(*result.title));
    if (command.kind == zr::CliCommandKind::List) {
        ZR_FUZZ_CHECK(object["carts"].is_array() && object["carts"].size() == carts.size());
        for (std::size_t i = 0; i < carts.size(); ++i)
            CheckText(object["carts"][i]["path"], carts[i]);
    }
    ZR_FUZZ_CHECK(object.contains("erase") == (command.kind == zr::CliCommandKind::Write));
    return 0;
}
