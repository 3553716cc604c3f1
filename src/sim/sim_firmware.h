#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "link/protocol.h"
#include "link/usb_port.h"

namespace zr::sim {

class Faults;
class Trace;
class Memory;
struct Memories;

// The cart's firmware: what it makes of the bytes that arrive on the OUT pipe
// and what it answers on the IN pipe, command by command, over the memories.
// Whatever breaks the protocol it records (and traces) as a protocol error.
class Firmware {
public:
    Firmware(Memories& memories, Faults& faults, Trace& trace, Clock& clock, Clock::Duration eraseTime);

    // The bytes of one OUT transfer: a command byte, or the payload of the command before.
    void Receive(const std::uint8_t* src, std::size_t n);

    // What the firmware makes of the host's IN of n bytes: the command whose
    // payload it sends, or else the error the host sees and the protocol error,
    // which the caller records with Record once it has traced the transfer.
    struct InReply {
        std::optional<CommandInfo> command;
        PortError error = PortError::None;  // Timeout: it only NAKs until the host gives up
        std::string problem;
    };
    InReply ReplyToIn(std::size_t n);
    // Serves the command's payload into dst, of which only the first moved
    // bytes (all or fewer) are written.
    void Send(const CommandInfo& command, std::uint8_t* dst, std::size_t moved);

    // The host gave up on the exchange under way.
    void Abandon() { pending_.reset(); }
    void Record(std::string problem);
    const std::vector<std::string>& Errors() const { return errors_; }

    bool EraseRunning() const;
    // A finished ROM erase takes effect the first time anyone looks.
    void Settle();

private:
    void Execute(const CommandInfo& info, const std::uint8_t* in, std::uint8_t* out);
    void Block(Memory& memory, std::uint8_t* out, const std::uint8_t* in, bool nor);
    void Advance(std::size_t memorySize);

    Memories& memories_;
    Faults& faults_;
    Trace& trace_;
    Clock& clock_;
    Clock::Duration eraseTime_;
    std::vector<std::string> errors_;
    std::optional<CommandInfo> pending_;
    std::array<std::uint8_t, PacketSize> echo_{};
    std::array<std::uint8_t, BlockSize> scratch_{};
    std::uint32_t address_ = 0;
    bool eraseStarted_ = false;
    bool eraseForever_ = false;
    Clock::Duration eraseEnd_{};
};

}  // namespace zr::sim
