/*
 * Gives the command-line tests a scratch folder, whole-file reads and writes, and helpers that
 * turn program output into lines to compare. ReadBytes and WriteBytes throw when a file cannot be
 * opened or written, so a test stops there. SplitLines cuts up the text for both LogDifference and
 * TraceCommands. ChecksumLines takes its CRC32 from the bitwise ReferenceCrc32 and the longer sums
 * from the program's own Checksums.
 */
#include "cli/cli_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "core/checksum.h"
#include "support/temp_dir.h"

namespace zr::test {

TempFolder::TempFolder()
{
    path_ = MakeUniqueTempFolder("zrcart-cli");
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // A folder without its owner's write permission could not be emptied, so that comes back
    // first. The error_code forms keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // The mark makes a lost final newline show up: "a\nb" gives "a" and "b<no newline>",
            // while "a\n" gives just "a".
            lines.push_back(text.substr(start) + "<no newline>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string LogDifference(const std::string& actual, const std::vector<std::string>& expected)
{
    const auto lines = SplitLines(actual);
    std::ostringstream why;
    // Runs to the longer of the two, so both missing and surplus lines are reported.
    for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        const std::string got = i < lines.size() ? lines[i] : "<missing>";
        const std::string want = i < expected.size() ? expected[i] : "<none>";
        bool ok;
        if (!want.empty() && want.back() == '*') {
            const std::string prefix = want.substr(0, want.size() - 1);
            ok = i < lines.size() && got.size() > prefix.size() && got.compare(0, prefix.size(), prefix) == 0;
        } else {
            ok = i < lines.size() && i < expected.size() && got == want;
        }
        if (!ok)
            why << "line " << i << ": got \"" << got << "\", want \"" << want << "\"\n";
    }
    if (why.str().empty())
        return "";
    return why.str() + "whole output:\n" + actual;
}

std::uint32_t ReferenceCrc32(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // goes in without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string ChecksumLines(const std::vector<std::uint8_t>& bytes)
{
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", ReferenceCrc32(bytes));
    Checksums sums;
    sums.Update(bytes.data(), bytes.size());
    const FileChecksums got = sums.Result();
    return std::string("CRC32: ") + crc + "\nSHA-1: " + got.sha1 + "\nSHA-256: " + got.sha256 + "\nMD5: " + got.md5 + "\n";
}

std::vector<std::string> TraceCommands(const std::filesystem::path& trace)
{
    std::vector<std::string> commands;
    const auto bytes = ReadBytes(trace);
    for (const auto& line : SplitLines(std::string(bytes.begin(), bytes.end()))) {
        if (!line.starts_with("OUT 1 "))
            continue;
        const std::string command = line.substr(6);
        // Only neighbours are merged: ba, ba, 1a, ba gives ba, 1a, ba.
        if (commands.empty() || commands.back() != command)
            commands.push_back(command);
    }
    return commands;
}

}  // namespace zr::test
