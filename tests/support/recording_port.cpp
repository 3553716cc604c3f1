/*
 * Forwards listing, opening, reading, writing and closing to the wrapped port and appends an entry
 * for each to one list, in call order. The query methods work from that list alone and leave the
 * port untouched. Commands() pairs command bytes with the transfers that follow them, and
 * PayloadsOf() filters its result.
 */
#include "support/recording_port.h"

#include <algorithm>

#include "link/protocol.h"

namespace zr::test {

namespace {

PortCall MakeCall(PortCall::Op op, PipeHandle pipe = kInvalidPipe)
{
    PortCall call;
    call.op = op;
    call.pipe = pipe;
    return call;
}

}  // namespace

std::vector<std::string> RecordingPort::ListInterfacePaths()
{
    calls_.push_back(MakeCall(PortCall::Op::List));
    return inner_.ListInterfacePaths();
}

PipeHandle RecordingPort::Open(const std::string& path)
{
    // The port is called first because the entry needs the handle it returns; a refused open is
    // recorded too, with whatever handle came back.
    const PipeHandle pipe = inner_.Open(path);
    PortCall call = MakeCall(PortCall::Op::Open);
    call.pipe = pipe;
    call.path = path;
    calls_.push_back(std::move(call));
    return pipe;
}

TransferResult RecordingPort::Read(PipeHandle pipe, std::uint8_t* dst, std::size_t n)
{
    const TransferResult result = inner_.Read(pipe, dst, n);
    PortCall call = MakeCall(PortCall::Op::Read, pipe);
    call.requested = n;
    call.result = result;
    // Only the bytes that arrived are kept: a 64-byte read that returns 5 records 5. The minimum
    // keeps the copy inside dst if the port reports more than n.
    call.data.assign(dst, dst + std::min(result.bytes, n));
    calls_.push_back(std::move(call));
    return result;
}

TransferResult RecordingPort::Write(PipeHandle pipe, const std::uint8_t* src, std::size_t n)
{
    PortCall call = MakeCall(PortCall::Op::Write, pipe);
    call.requested = n;
    // The entry holds all n bytes offered, even when the port takes fewer; result tells how many
    // it took.
    call.data.assign(src, src + n);
    const TransferResult result = inner_.Write(pipe, src, n);
    call.result = result;
    calls_.push_back(std::move(call));
    return result;
}

void RecordingPort::Close(PipeHandle pipe)
{
    calls_.push_back(MakeCall(PortCall::Op::Close, pipe));
    inner_.Close(pipe);
}

std::vector<CommandRecord> RecordingPort::Commands() const
{
    std::vector<CommandRecord> out;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        const PortCall& call = calls_[i];
        if (call.op != PortCall::Op::Write || call.requested != 1 || call.data.size() != 1)
            continue;
        CommandRecord record;
        record.command = call.data[0];
        // The payload is the next transfer call, if there is one.
        std::size_t j = i + 1;
        // List, Open and Close calls between a command and its payload are stepped over.
        while (j < calls_.size() && calls_[j].op != PortCall::Op::Read && calls_[j].op != PortCall::Op::Write)
            ++j;
        // A command with no later transfer is still reported, with an empty payload and requested
        // at 0.
        if (j < calls_.size()) {
            const PortCall& payload = calls_[j];
            record.toCart = payload.op == PortCall::Op::Write;
            record.requested = payload.requested;
            record.result = payload.result;
            record.payload = payload.data;
            // Skipping to the payload keeps a one-byte payload from being read as a command.
            // Writes of 1, 1 and 1 bytes and then a Read give two commands: the first with a
            // one-byte payload, the second with the Read.
            i = j;
        }
        out.push_back(std::move(record));
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> RecordingPort::PayloadsOf(std::uint8_t command) const
{
    std::vector<std::vector<std::uint8_t>> payloads;
    for (const auto& c : Commands())
        if (c.command == command)
            payloads.push_back(c.payload);
    return payloads;
}

std::size_t RecordingPort::TransferCalls() const
{
    std::size_t n = 0;
    for (const auto& call : calls_)
        n += call.op == PortCall::Op::Read || call.op == PortCall::Op::Write;
    return n;
}

std::size_t RecordingPort::BlockCalls() const
{
    std::size_t n = 0;
    // Counts by the size asked for, so a short or failed block transfer counts as well.
    for (const auto& call : calls_)
        n += (call.op == PortCall::Op::Read || call.op == PortCall::Op::Write) && call.requested == BlockSize;
    return n;
}

}  // namespace zr::test
