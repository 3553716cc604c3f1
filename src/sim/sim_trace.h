#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file.h"

namespace zr::sim {

// The simulated cart's trace: one line for every pipe opened or closed, every
// transfer with its bytes in hexadecimal, every fault fired and every protocol
// error. Without a file nothing is written.
class Trace {
public:
    // Throws when the file cannot be written.
    explicit Trace(const std::optional<std::filesystem::path>& file);
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Closes the trace and removes its file, when that is a regular file: for a
    // cart that did not start.
    void Discard();

    void Line(std::string_view line);
    // "<dir> <n>", then " <hex>" when n > 0.
    void Transfer(std::string_view dir, const std::uint8_t* data, std::size_t n);

private:
    platform::File file_;
    std::filesystem::path path_;
};

}  // namespace zr::sim
