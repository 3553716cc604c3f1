/*
 * Names attached USB devices by interface path and finds a device again from such a path. Listing
 * and finding both build the path with InterfacePathOf, from the vendor and product ids, the bus
 * number and the chain of ports, so a listed path leads back to its device while that stays in the
 * same port. Paths are compared without regard to case, and libusb's error codes are mapped to
 * PortError here too.
 */
#include "usb/libusb_devices.h"

#include <array>
#include <span>

#include "link/interface_path.h"

namespace zr::libusb {

namespace {

bool IsCart(libusb_device* dev)
{
    libusb_device_descriptor desc{};
    return libusb_get_device_descriptor(dev, &desc) == LIBUSB_SUCCESS && desc.idVendor == kCartVendorId &&
           desc.idProduct == kCartProductId;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z only, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

PortError ErrorFromLibusb(int code)
{
    switch (code) {
    case LIBUSB_ERROR_ACCESS: return PortError::PermissionDenied;
    case LIBUSB_ERROR_BUSY: return PortError::Busy;
    case LIBUSB_ERROR_TIMEOUT: return PortError::Timeout;
    case LIBUSB_ERROR_PIPE: return PortError::Stall;
    case LIBUSB_ERROR_NO_DEVICE: return PortError::Disconnected;
    case LIBUSB_ERROR_NOT_FOUND: return PortError::NotFound;
    default: return PortError::Other;
    }
}

std::string InstanceOf(libusb_device* dev)
{
    std::array<std::uint8_t, kMaxPortDepth> ports{};
    int depth = libusb_get_port_numbers(dev, ports.data(), static_cast<int>(ports.size()));
    // A negative result is an error, such as a chain longer than the array; the instance is then
    // made from the bus number alone.
    if (depth < 0)
        depth = 0;
    return UsbInstanceText(libusb_get_bus_number(dev),
                           std::span<const std::uint8_t>(ports.data(), static_cast<std::size_t>(depth)));
}

std::string InterfacePathOf(libusb_device* dev)
{
    libusb_device_descriptor desc{};
    // The empty path marks a device that could not be read; ListedInterfacePaths leaves it out.
    if (libusb_get_device_descriptor(dev, &desc) != LIBUSB_SUCCESS)
        return {};
    return UsbInterfacePath(desc.idVendor, desc.idProduct, InstanceOf(dev));
}

std::vector<std::string> ListedInterfacePaths(libusb_context* ctx)
{
    std::vector<std::string> paths;
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < count; ++i) {
        std::string path = InterfacePathOf(list[i]);
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    // After an error count is negative and there is no list to free. The 1 also drops the list's
    // reference to each device, which is fine as only strings are kept.
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return paths;
}

libusb_device* FindDevice(libusb_context* ctx, std::string_view interfacePath, bool cartFallback, int* listError)
{
    *listError = LIBUSB_SUCCESS;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    if (count < 0) {
        *listError = static_cast<int>(count);
        // The caller tells the two kinds of nullptr apart by *listError: negative when the list
        // could not be had, LIBUSB_SUCCESS when no device matched.
        return nullptr;
    }
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count && found == nullptr; ++i)
        if (EqualsIgnoringCase(InterfacePathOf(list[i]), interfacePath))
            found = list[i];
    // The fixed fallback path names no real instance: it stands for the first cart present.
    if (found == nullptr && cartFallback && EqualsIgnoringCase(interfacePath, FallbackDevicePath))
        for (ssize_t i = 0; i < count && found == nullptr; ++i)
            if (IsCart(list[i]))
                found = list[i];
    // Must come before the list is freed, which drops the list's own references and could destroy
    // the device. The caller owns this reference and gives it back with libusb_unref_device.
    if (found != nullptr)
        libusb_ref_device(found);
    libusb_free_device_list(list, 1);
    return found;
}

}  // namespace zr::libusb
