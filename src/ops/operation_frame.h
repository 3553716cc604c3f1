#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/memory_kind.h"
#include "link/log_sink.h"

namespace zr {

// Bar colours, as 0x00BBGGRR colour references.
inline constexpr std::uint32_t kReadColour = 0x008000;   // green
inline constexpr std::uint32_t kWriteColour = 0x0000FF;  // red
inline constexpr std::uint32_t kEraseColour = 0xFFFFFF;  // white

// What an operation needs of the window it runs in. The window implements it
// with its controls, the command line with its terminal and arguments, tests
// with a recorder.
class OperationFrame : public LogSink {
public:
    virtual void SetControlsBusy() = 0;
    virtual void SetControlsIdle() = 0;

    // Also a Cancel asked for before the operation began: the operation then
    // does nothing. A frame whose Cancel can outlast an operation drops it
    // when the next one begins (SetControlsBusy).
    virtual bool CancelRequested() const = 0;

    virtual void SetProgressPosition(int position) = 0;  // 0..100; above 100 shows full
    // Posted: the bar takes the colour when the window's events are next processed.
    virtual void SetProgressColour(std::uint32_t colourRef) = 0;
    virtual void SetStatusText(std::string_view text) = 0;

    // Processes every pending event and returns.
    virtual void ProcessMessages() = 0;

    virtual void SetTitleLabel(std::string_view title) = 0;
    virtual MemoryKind GetMemoryKind() const = 0;
    virtual std::string DumpSizeText() const = 0;

    // The save dialog, preset with defaultName: the chosen full path, or nullopt when cancelled.
    virtual std::optional<std::string> ChooseSaveFile(std::string_view defaultName) = 0;
    // The open dialog: the chosen full path, or nullopt when closed without a choice.
    virtual std::optional<std::string> ChooseOpenFile() = 0;

    // The local time of day in the user's long time format.
    virtual std::string TimeText() const = 0;
    // Erase's one-second pause. The window keeps painting through it.
    virtual void PauseOneSecond() = 0;
};

}  // namespace zr
