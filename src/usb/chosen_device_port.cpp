/*
 * Wraps another port so that one interface path is listed and opened and the rest are hidden; a
 * path refused here never reaches the inner port, and refused_ makes the error calls answer for
 * that refusal.
 */
#include "usb/chosen_device_port.h"

#include <algorithm>

#include "link/protocol.h"

namespace zr {

ChosenDevicePort::ChosenDevicePort(std::unique_ptr<UsbPort> inner, std::string path)
    : inner_(std::move(inner)), path_(std::move(path))
{
}

std::vector<std::string> ChosenDevicePort::ListInterfacePaths()
{
    std::vector<std::string> paths = inner_->ListInterfacePaths();
    std::erase_if(paths, [this](const std::string& listed) { return listed != path_; });
    return paths;
}

PipeHandle ChosenDevicePort::Open(const std::string& path)
{
    const bool below = path.size() == path_.size() + kPipeInSuffix.size() && path.starts_with(path_) &&
                       (path.ends_with(kPipeInSuffix) || path.ends_with(kPipeOutSuffix));
    // Set on every Open, so an accepted path hands error reporting back to the inner port.
    refused_ = !below;
    return below ? inner_->Open(path) : kInvalidPipe;
}

std::string ChosenDevicePort::LastErrorText() const
{
    return refused_ ? "no cart is attached at " + path_ : inner_->LastErrorText();
}

}  // namespace zr
