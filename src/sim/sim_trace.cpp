/*
 * Writes the simulated cart's traffic to a text file, or does nothing when no file was asked for.
 * The constructor opens the file or throws; Transfer formats its line and hands it to Line, the
 * one place that writes.
 */
#include "sim/sim_trace.h"

#include <stdexcept>
#include <string>

#include "core/hex.h"
#include "platform/path.h"

namespace zr::sim {

Trace::Trace(const std::optional<std::filesystem::path>& file)
{
    if (!file)
        return;
    file_ = platform::File::Create(platform::Utf8FromPath(*file));
    path_ = *file;
    if (!file_.IsOpen())
        throw std::runtime_error("simulated cart: cannot write trace file " + platform::Utf8FromPath(*file) + ": " +
                                 platform::LastErrorText());
}

void Trace::Discard()
{
    if (!file_.IsOpen())
        return;
    // The kind has to be asked while the file is still open. Anything but a regular file, a device
    // for instance, is closed but left in place.
    const bool madeHere = file_.Kind() == platform::FileKind::Regular;
    file_.Close();
    if (madeHere)
        (void)platform::RemoveFile(platform::Utf8FromPath(path_));
}

void Trace::Line(std::string_view line)
{
    if (!file_.IsOpen())
        return;
    // One write a line: each lands whole, and nothing waits in a buffer if the program dies.
    std::string text(line);
    text += '\n';
    (void)file_.WriteAll(text.data(), text.size());
}

void Trace::Transfer(std::string_view dir, const std::uint8_t* data, std::size_t n)
{
    if (!file_.IsOpen())
        return;
    std::string line(dir);
    line += ' ';
    line += std::to_string(n);
    // Two bytes 0x01 0xFF under the direction "in" give "in 2 " and their hexadecimal; an empty
    // transfer gives just "in 0".
    if (n > 0) {
        line += ' ';
        line += HexOf(data, n);
    }
    Line(line);
}

}  // namespace zr::sim
