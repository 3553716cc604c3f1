/*
 * Plays a cart by telling command bytes from payloads: a command sets expectPayload_, the next
 * read or write clears it, and a read passes the latest command to onRead.
 */
#include "support/scripted_cart_port.h"

#include <algorithm>

#include "link/interface_path.h"

namespace zr::test {

std::string ScriptedCartPort::InterfacePath()
{
    return CartInterfacePath("scripted");
}

std::vector<std::string> ScriptedCartPort::ListInterfacePaths()
{
    if (!present)
        return {};
    return {InterfacePath()};
}

PipeHandle ScriptedCartPort::Open(const std::string&)
{
    return present ? nextHandle_++ : kInvalidPipe;
}

TransferResult ScriptedCartPort::Read(PipeHandle, std::uint8_t* dst, std::size_t n)
{
    expectPayload_ = false;
    if (onRead)
        return onRead(lastCommand_, dst, n);
    std::fill(dst, dst + n, 0);
    return {true, n, PortError::None};
}

TransferResult ScriptedCartPort::Write(PipeHandle, const std::uint8_t* src, std::size_t n)
{
    // A one-byte write where no payload is due is a command byte.
    if (n == 1 && !expectPayload_) {
        lastCommand_ = src[0];
        commands_.push_back(src[0]);
        // A one-byte write straight after a command counts as its payload: writing 5 and then 7
        // records only 5.
        expectPayload_ = true;
    } else {
        expectPayload_ = false;
    }
    return {true, n, PortError::None};
}

}  // namespace zr::test
