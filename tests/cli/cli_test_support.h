#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zr::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

std::vector<std::string> SplitLines(const std::string& text);

// Compares log output line by line; an expected line ending in "*" matches any
// line that starts with the text before it and has something after it (the
// times of day vary). Returns "" on a match, else what differs.
std::string LogDifference(const std::string& actual, const std::vector<std::string>& expected);

// A plain bitwise CRC-32, independent of the program's table-driven one.
std::uint32_t ReferenceCrc32(const std::vector<std::uint8_t>& bytes);

// The lines zrcart prints for bytes: "CRC32: ", "SHA-1: " and "SHA-256: ", each with its newline.
std::string ChecksumLines(const std::vector<std::uint8_t>& bytes);

// The command bytes a simulated cart's trace file shows it received, in
// order, a run of one command as one entry ("ba", "1a", ...).
std::vector<std::string> TraceCommands(const std::filesystem::path& trace);

}  // namespace zr::test
