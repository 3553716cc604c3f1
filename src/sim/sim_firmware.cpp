/*
 * Plays the cart's side of a protocol in which a command byte and its payload are separate
 * transfers. Receive keeps a known command in pending_, and it runs when its payload arrives by
 * OUT, or when the host asks for it by IN through ReplyToIn and then Send. Each exchange clears
 * pending_ before its checks, so a broken one leaves nothing behind for the next. Block commands
 * work at address_, which ROM and SRAM share and which moves on by a block each time. A ROM erase
 * runs on the clock and changes the bytes when Settle finds it over.
 */
#include "sim/sim_firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/sim_faults.h"
#include "sim/sim_memories.h"
#include "sim/sim_trace.h"

namespace zr::sim {

namespace {

std::string ByteText(std::uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", b);
    return text;
}

}  // namespace

Firmware::Firmware(Memories& memories, Faults& faults, Trace& trace, Clock& clock, Clock::Duration eraseTime)
    : memories_(memories), faults_(faults), trace_(trace), clock_(clock), eraseTime_(eraseTime)
{
}

void Firmware::Record(std::string problem)
{
    trace_.Line("error " + problem);
    errors_.push_back(std::move(problem));
}

bool Firmware::EraseRunning() const { return eraseStarted_ && (eraseForever_ || clock_.Now() < eraseEnd_); }

void Firmware::Settle()
{
    if (eraseStarted_ && !EraseRunning()) {
        // The ROM keeps its old bytes until this runs, even after the erase time is over. Clearing
        // eraseStarted_ makes the fill happen once, so it does not wipe later writes.
        std::fill_n(memories_.rom.Data(), memories_.rom.Size(), std::uint8_t{0xFF});
        eraseStarted_ = false;
    }
}

void Firmware::Receive(const std::uint8_t* src, std::size_t n)
{
    if (pending_ && pending_->direction == PayloadDirection::FromCart) {
        Record(std::string(pending_->name) + " expects its payload on the IN pipe, got OUT " + std::to_string(n));
        pending_.reset();
        // A lone byte is taken as the next command: the host has given up on the read.
        if (n != 1)
            return;
    }
    if (pending_) {
        const CommandInfo info = *pending_;
        // Cleared before the size check: a payload of wrong size drops the command, and the host
        // must send the command byte again.
        pending_.reset();
        if (n != info.payload) {
            Record("payload of wrong size for " + std::string(info.name) + ": " + std::to_string(n) + " bytes, expected " +
                   std::to_string(info.payload));
            return;
        }
        Execute(info, src, nullptr);
        return;
    }
    // Reached with no command waiting for an OUT payload, so a lone byte here is a command; with
    // one waiting, it would have been taken as payload above.
    if (n == 1) {
        if (const auto info = FindCommand(src[0]))
            pending_ = info;
        else
            Record("unknown command " + ByteText(src[0]));
        return;
    }
    if (n > 1) {
        // This just names the mistake more exactly, and nothing runs. A command with a 4-byte
        // payload is recognised when 5 bytes arrive starting with its command byte.
        if (const auto info = FindCommand(src[0]); info && n == 1 + info->payload) {
            Record("command byte joined to its payload: " + std::string(info->name) + " in one OUT of " +
                   std::to_string(n));
            return;
        }
    }
    Record("payload with no command: OUT " + std::to_string(n));
}

Firmware::InReply Firmware::ReplyToIn(std::size_t n)
{
    if (!pending_)
        return {std::nullopt, PortError::Timeout, "IN with no command: IN " + std::to_string(n)};
    const CommandInfo info = *pending_;
    pending_.reset();
    // The wrong direction looks to the host like a device with nothing to send, so it times out;
    // the wrong size below fails at once with another error.
    if (info.direction == PayloadDirection::ToCart)
        return {std::nullopt, PortError::Timeout,
                std::string(info.name) + " expects its payload on the OUT pipe, got IN " + std::to_string(n)};
    if (n != info.payload)
        return {std::nullopt, PortError::Other,
                "payload of wrong size for " + std::string(info.name) + ": IN " + std::to_string(n) + " bytes, expected " +
                    std::to_string(info.payload)};
    return {info, PortError::None, {}};
}

void Firmware::Send(const CommandInfo& command, std::uint8_t* dst, std::size_t moved)
{
    // A full payload is written straight into dst. A shorter one is served into scratch_ first,
    // because Execute fills the whole payload whatever the host takes.
    if (moved == command.payload) {
        Execute(command, nullptr, dst);
        return;
    }
    // A short read leaves the rest of the host's buffer as it was.
    Execute(command, nullptr, scratch_.data());
    std::copy_n(scratch_.begin(), moved, dst);
}

// Serves the command's payload: a ToCart command takes it from in, a FromCart one fills out.
void Firmware::Execute(const CommandInfo& info, const std::uint8_t* in, std::uint8_t* out)
{
    switch (info.command) {
    case CmdSetAddress:
        // The lowest byte comes first: 0x10, 0x20, 0x03, 0x00 give 0x00032010. The value is kept
        // as sent and reduced to the memory's size when a block is served.
        address_ = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
                   static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
        break;
    case CmdEchoWrite: std::copy_n(in, PacketSize, echo_.begin()); break;
    case CmdEchoRead:
        std::copy_n(echo_.begin(), PacketSize, out);
        // Flips one bit of the reply; echo_ keeps what the host wrote.
        if (faults_.CorruptsEcho())
            out[PacketSize / 2] ^= 0x01;
        break;
    case CmdReadRom:
        if (EraseRunning()) {
            // The chip answers with its busy status while erasing, never a blank byte.
            for (std::size_t i = 0; i < BlockSize; ++i)
                out[i] = (i & 1) ? 0x55 : 0x00;
            // The address moves on as after a normal read, so a host that polls during the erase
            // still ends up a block further each time.
            Advance(memories_.rom.Size());
        } else {
            Block(memories_.rom, out, nullptr, false);
        }
        break;
    case CmdReadSram: Block(memories_.sram, out, nullptr, false); break;
    case CmdWriteRom:
        // A write during an erase changes no ROM byte, but the address still advances.
        if (EraseRunning())
            Advance(memories_.rom.Size());
        else
            Block(memories_.rom, nullptr, in, true);
        break;
    case CmdWriteSram: Block(memories_.sram, nullptr, in, false); break;
    case CmdEraseRom:
        if (EraseRunning())
            break;  // already erasing: the chip ignores another erase
        // Nothing resets this flag, so the ROM stays busy for the rest of the cart's life.
        if (faults_.ErasesNever())
            eraseForever_ = true;
        eraseStarted_ = true;
        eraseEnd_ = clock_.Now() + eraseTime_;
        // With an erase time of zero the erase is already over, and the ROM turns to 0xFF within
        // this command.
        Settle();
        break;
    case CmdEraseSram: std::fill_n(memories_.sram.Data(), memories_.sram.Size(), std::uint8_t{0xFF}); break;
    default: break;
    }
}

void Firmware::Advance(std::size_t memorySize)
{
    // Wraps at the memory's end: with a block of 64 in a memory of 100 bytes, address 90 becomes
    // 154 and then 54.
    address_ = static_cast<std::uint32_t>((address_ % memorySize + BlockSize) % memorySize);
}

// One block at the current address, wrapping byte by byte at the memory's end.
void Firmware::Block(Memory& memory, std::uint8_t* out, const std::uint8_t* in, bool nor)
{
    const std::size_t size = memory.Size();
    std::uint8_t* data = memory.Data();
    std::size_t at = address_ % size;
    // A block that ends exactly at the memory's end still fits here, and the address then wraps to
    // 0.
    if (at + BlockSize <= size) {
        std::uint8_t* here = data + at;
        // Reads pass out and writes pass in. With nor set, a cell holding 0xF0 that is programmed
        // with 0x3C ends as 0x30.
        if (out)
            std::memcpy(out, here, BlockSize);
        else if (!in)
            return;
        else if (nor)
            for (std::size_t i = 0; i < BlockSize; ++i)
                here[i] &= in[i];  // NOR flash: programming only clears bits
        else
            std::memcpy(here, in, BlockSize);
        Advance(size);
        return;
    }
    // Also serves a memory smaller than a block, where the same cells are visited more than once.
    for (std::size_t i = 0; i < BlockSize; ++i) {
        if (out)
            out[i] = data[at];
        else if (nor)
            data[at] &= in[i];  // NOR flash: programming only clears bits
        else
            data[at] = in[i];
        at = at + 1 == size ? 0 : at + 1;
    }
    Advance(size);
}

}  // namespace zr::sim
