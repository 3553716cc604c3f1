#include "link/cart_link.h"

#include <algorithm>

namespace zr {

namespace {

// The 20 title bytes, one Latin-1 character each: "Empty" when the first is
// 0xFF, trimmed of codes 0-32 at both ends.
std::string DecodeTitle(const std::uint8_t* bytes)
{
    std::string text(reinterpret_cast<const char*>(bytes), TitleLength);
    if (bytes[0] == 0xFF)
        text = "Empty";
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

}  // namespace

CartLink::CartLink(UsbPort& port, LogSink& log) : port_(port), log_(log) {}

CartLink::~CartLink()
{
    // What the end of the process would do for the original's handles.
    ClosePipes();
}

void CartLink::ClosePipes()
{
    if (pipeIn_ != kInvalidPipe) {
        port_.Close(pipeIn_);
        pipeIn_ = kInvalidPipe;
    }
    if (pipeOut_ != kInvalidPipe) {
        port_.Close(pipeOut_);
        pipeOut_ = kInvalidPipe;
    }
}

std::vector<std::string> ListCartPaths(UsbPort& port)
{
    std::vector<std::string> carts;
    for (const std::string& listed : port.ListInterfacePaths()) {
        // The platform hands the path over as zero-terminated text.
        const std::string_view path(listed.c_str());
        // A path beyond the 255-character buffer is passed over, never cut.
        if (path.size() > kMaxPathChars)
            continue;
        if (path.find(kMatchText) != std::string_view::npos)
            carts.emplace_back(path);
    }
    return carts;
}

bool CartLink::FindCartDevice()
{
    const std::vector<std::string> carts = ListCartPaths(port_);
    if (carts.empty())
        return false;
    foundPath_ = carts.front();
    return true;
}

PipeHandle CartLink::OpenPipe(std::string_view suffix)
{
    // A pipe path that would not fit the 255-character buffer counts as a pipe that does not open.
    if (devicePath_.size() + suffix.size() > kMaxPathChars)
        return kInvalidPipe;
    std::string path;
    path.reserve(devicePath_.size() + suffix.size());
    path.append(devicePath_).append(suffix);
    return port_.Open(path);
}

bool CartLink::ConnectCart()
{
    if (FindCartDevice())
        devicePath_ = foundPath_;
    else
        devicePath_ = FallbackDevicePath;

    ClosePipes();
    pipeIn_ = OpenPipe(kPipeInSuffix);
    pipeOut_ = OpenPipe(kPipeOutSuffix);  // tried even when the IN pipe failed
    if (pipeIn_ != kInvalidPipe && pipeOut_ != kInvalidPipe)
        return true;

    log_.LogLine("ZR USB FLASH Cart is not found!");
    // A cart that is there but may not be opened, or is held, gets its cure named.
    if (const std::string hint = OpenFailureAdvice(port_.LastOpenError(), port_, OpenAdviceFor::Log); !hint.empty())
        log_.LogLine(hint);
    log_.LogLine("");
    return false;
}

LinkTransfer CartLink::Exchange(std::uint8_t command, PayloadDirection direction, const std::uint8_t* source,
                                std::uint8_t* destination, std::size_t size)
{
    commandByte_ = command;
    // The payload goes out even when the command byte did not: the cart sorts it out.
    TransferResult sent;
    TransferResult payload;
    if (queued_) {
        const QueuedResults both = direction == PayloadDirection::ToCart
                                       ? port_.WriteThenWrite(pipeOut_, &commandByte_, 1, source, size)
                                       : port_.WriteThenRead(pipeOut_, &commandByte_, 1, pipeIn_, destination, size);
        sent = both.first;
        payload = both.second;
    } else {
        sent = port_.Write(pipeOut_, &commandByte_, 1);
        payload = direction == PayloadDirection::ToCart ? port_.Write(pipeOut_, source, size)
                                                        : port_.Read(pipeIn_, destination, size);
    }

    LinkTransfer result;
    result.commandSent = sent.ok && sent.bytes == 1;
    result.ok = payload.ok;
    result.bytes = payload.bytes;
    if (!payload.ok)
        result.error = payload.error == PortError::None ? PortError::Other : payload.error;
    else if (!result.commandSent)
        result.error = sent.error == PortError::None ? PortError::Other : sent.error;
    return result;
}

LinkTransfer CartLink::SendBlock(std::uint8_t command, const std::uint8_t* source)
{
    return Exchange(command, PayloadDirection::ToCart, source, nullptr, BlockSize);
}

LinkTransfer CartLink::ReceiveBlock(std::uint8_t command, std::uint8_t* destination)
{
    return Exchange(command, PayloadDirection::FromCart, nullptr, destination, BlockSize);
}

LinkTransfer CartLink::SendPacket(std::uint8_t command, const std::uint8_t* source)
{
    return Exchange(command, PayloadDirection::ToCart, source, nullptr, PacketSize);
}

LinkTransfer CartLink::ReceivePacket(std::uint8_t command, std::uint8_t* destination)
{
    return Exchange(command, PayloadDirection::FromCart, nullptr, destination, PacketSize);
}

LinkTransfer CartLink::ReceiveBlock(std::uint8_t command)
{
    return ReceiveBlock(command, blockBuffer_.data());
}

LinkTransfer CartLink::SetCartAddress(std::uint32_t address)
{
    FillAddressPacket(packetBuffer_.data(), address);
    return SendPacket(CmdSetAddress, packetBuffer_.data());
}

EchoCheck CartLink::CheckEcho(const std::array<std::uint8_t, PacketSize>& pattern)
{
    packetBuffer_ = pattern;
    EchoCheck check;
    check.sent = SendPacket(CmdEchoWrite, packetBuffer_.data());
    check.echoed = ReceivePacket(CmdEchoRead, echoBuffer_.data());
    const auto differs = std::mismatch(packetBuffer_.begin(), packetBuffer_.end(), echoBuffer_.begin());
    check.firstDifference = static_cast<std::size_t>(differs.first - packetBuffer_.begin());
    check.same = check.firstDifference == PacketSize;
    return check;
}

LinkTransfer CartLink::StartErase(std::uint8_t command)
{
    packetBuffer_.fill(0);
    return SendPacket(command, packetBuffer_.data());
}

std::string CartLink::ReadCartTitle(bool* whole)
{
    const bool addressed = SetCartAddress(TitleAddress).Moved(PacketSize);
    const bool received = ReceiveBlock(CmdReadRom).Moved(BlockSize);
    if (whole)
        *whole = addressed && received;
    return DecodeTitle(blockBuffer_.data());
}

}  // namespace zr
