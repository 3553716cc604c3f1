#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/interface_path.h"
#include "link/log_sink.h"
#include "link/protocol.h"
#include "link/usb_port.h"

namespace zr {

// The outcome of one command: its command byte and its payload call.
struct LinkTransfer {
    bool commandSent = false;  // the one-byte command write succeeded and moved 1 byte
    bool ok = false;           // the payload call succeeded
    std::size_t bytes = 0;     // bytes the payload call moved
    PortError error = PortError::None;

    // The whole exchange went through: command byte and all n payload bytes.
    bool Moved(std::size_t n) const { return commandSent && ok && bytes == n; }
};

// The echo test: a packet sent with CmdEchoWrite and read back with CmdEchoRead.
struct EchoCheck {
    LinkTransfer sent;
    LinkTransfer echoed;
    bool same = false;  // the 64 bytes came back as sent
    // The first byte that came back other than sent; PacketSize when none did.
    std::size_t firstDifference = PacketSize;
};

// The cart link: finds the cart, (re)opens its two pipes and carries the
// command protocol. One object per process in each front end; it holds what
// the original kept process-wide (handles, the found path, the three buffers).
class CartLink {
public:
    CartLink(UsbPort& port, LogSink& log);
    ~CartLink();
    CartLink(const CartLink&) = delete;
    CartLink& operator=(const CartLink&) = delete;

    // Finds the cart (or falls back to FallbackDevicePath), closes any open
    // pipe and opens both anew. On failure logs "ZR USB FLASH Cart is not found!",
    // the cure when the port says the cart is there but denied or held, and an
    // empty line; a pipe that did open stays open until the next call.
    bool ConnectCart();

    // Whether each command byte and its payload go to the port as two
    // transfers submitted back to back (UsbPort::WriteThenWrite,
    // WriteThenRead) rather than two calls in turn. The bytes, their order
    // and every result are the same either way; off by default.
    void SetQueued(bool queued) { queued_ = queued; }

    // Command byte alone, then exactly one payload call. The buffers are never
    // cleared: a short read leaves the rest of the destination as it was.
    LinkTransfer SendBlock(std::uint8_t command, const std::uint8_t* source);
    LinkTransfer ReceiveBlock(std::uint8_t command, std::uint8_t* destination);
    LinkTransfer SendPacket(std::uint8_t command, const std::uint8_t* source);
    LinkTransfer ReceivePacket(std::uint8_t command, std::uint8_t* destination);

    // One block into the link's own block buffer, which Block() shows until
    // the next read into it (this one, or the title's).
    LinkTransfer ReceiveBlock(std::uint8_t command);
    std::span<const std::uint8_t, BlockSize> Block() const { return blockBuffer_; }

    // Sends the address packet with CmdSetAddress.
    LinkTransfer SetCartAddress(std::uint32_t address);

    // Sends pattern with CmdEchoWrite and reads it back with CmdEchoRead; the
    // results are reported, the comparison alone says whether it came back.
    // The echo buffer is never cleared: a short echo leaves the last one's bytes.
    EchoCheck CheckEcho(const std::array<std::uint8_t, PacketSize>& pattern);

    // Starts an erase: command (CmdEraseRom or CmdEraseSram) with a packet of zeros.
    LinkTransfer StartErase(std::uint8_t command);

    // The title at TitleAddress (always read with CmdReadRom): 20 bytes, one
    // Latin-1 character each, "Empty" when the first is 0xFF, trimmed of codes 0-32.
    // *whole, when given, tells whether the address and the block went through whole;
    // if not, the title is decoded from whatever the buffer held.
    std::string ReadCartTitle(bool* whole = nullptr);

    PipeHandle PipeIn() const { return pipeIn_; }
    PipeHandle PipeOut() const { return pipeOut_; }
    const std::string& DevicePath() const { return devicePath_; }
    const std::string& FoundPath() const { return foundPath_; }
    // Why the last pipe that did not open was refused.
    PortError LastOpenError() const { return port_.LastOpenError(); }

private:
    // The steps of ConnectCart: the first listed cart path into foundPath_
    // (kept as it was when none is listed), and one pipe below devicePath_.
    bool FindCartDevice();
    PipeHandle OpenPipe(std::string_view suffix);
    void ClosePipes();
    // Exactly one of source (a write) and destination (a read) is used, as direction says.
    LinkTransfer Exchange(std::uint8_t command, PayloadDirection direction, const std::uint8_t* source,
                          std::uint8_t* destination, std::size_t size);

    UsbPort& port_;
    LogSink& log_;
    PipeHandle pipeIn_ = kInvalidPipe;
    PipeHandle pipeOut_ = kInvalidPipe;
    std::string foundPath_;
    std::string devicePath_;
    std::uint8_t commandByte_ = 0;
    std::array<std::uint8_t, BlockSize> blockBuffer_{};
    std::array<std::uint8_t, PacketSize> packetBuffer_{};
    std::array<std::uint8_t, PacketSize> echoBuffer_{};
    bool queued_ = false;
};

// The listed interface paths that name the cart, in the order ConnectCart
// tries them: it takes the first.
std::vector<std::string> ListCartPaths(UsbPort& port);

}  // namespace zr
