#!/usr/bin/env python3
"""A cart that Windows lists, as zrcart.exe finds it through SetupAPI, here
under wine.

Usage: win32_listed_cart_test.py WINE ZRCART_EXE WORK_DIR [unittest arguments]
In a wine prefix of this test's own (in WORK_DIR, made anew), the registry
gets what the system writes for a plugged-in cart: its device key under Enum
and its interface of the USB-device class under DeviceClasses, present
(Linked = 1) or unplugged (Linked = 0). SetupAPI then lists it as on Windows,
and the listing, its JSON and what detect and doctor say of a listed cart are
checked. The cart's pipes below that path are no files under wine (it does not
reach a named pipe by such a name), so what the port does once they open is
left to win32_port_test, which serves them as named pipes of its own.
"""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_prefix import OwnPrefix  # noqa: E402

WINE = ZRCART = WORK = None

USB_DEVICE_CLASS = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}"
# The path SetupAPI gives for the interface: lower case, as Windows' own.
LISTED = r"\\?\usb#vid_03eb&pid_0004#1#" + USB_DEVICE_CLASS


def cart_registry(linked):
    """The registry of a cart with instance 1: its device (of the USB class) and
    its interface, which the system links while the cart is plugged in."""
    interface = (r"HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\DeviceClasses" "\\" + USB_DEVICE_CLASS
                 + r"\##?#USB#VID_03EB&PID_0004#1#" + USB_DEVICE_CLASS)
    return "\n".join([
        "REGEDIT4",
        "",
        r"[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\USB\VID_03EB&PID_0004\1]",
        '"ClassGUID"="{36fc9e60-c465-11cf-8056-444553540000}"',
        "",
        f"[{interface}]",
        r'"DeviceInstance"="USB\\VID_03EB&PID_0004\\1"',
        "",
        f"[{interface}\\#\\Control]",
        f'"Linked"=dword:{int(linked):08x}',
        "",
    ])


class ListedCart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine_prefix = OwnPrefix(WINE, os.path.join(WORK, "listed-cart-test"))
        cls.wine_prefix.boot()

    @classmethod
    def tearDownClass(cls):
        cls.wine_prefix.stop()

    def zrcart(self, *args):
        return self.wine_prefix.run(ZRCART, *args)

    def plug(self, linked):
        self.wine_prefix.import_registry(cart_registry(linked))

    def test_a_present_cart_is_listed_by_its_interface_path(self):
        self.plug(True)
        listed = self.zrcart("list")
        self.assertEqual(listed.status, 0, listed)
        self.assertEqual(listed.out, LISTED.encode() + b"\n")

        report = self.zrcart("--json", "list")
        self.assertEqual(report.status, 0, report)
        result = json.loads(report.out)
        self.assertEqual(result["outcome"], "done", result)
        self.assertEqual([cart["path"] for cart in result["carts"]], [LISTED])

    def test_a_listed_cart_whose_pipes_do_not_open_is_named_so(self):
        self.plug(True)
        detect = self.zrcart("detect")
        self.assertEqual(detect.status, 1, detect)
        self.assertEqual(detect.out, b"ZR USB FLASH Cart is not found!\n\n")
        self.assertIn(b"the cart is attached, but its pipes do not open: the cart's driver is missing, "
                      b"or another driver holds the cart", detect.err)
        self.assertNotIn(b"is it plugged in?", detect.err)

        doctor = self.zrcart("doctor")
        self.assertEqual(doctor.status, 1, doctor)
        self.assertIn(b"is attached at " + LISTED.encode() + b"\n", doctor.out)

    def test_an_unplugged_cart_is_listed_no_more(self):
        self.plug(True)
        self.assertEqual(self.zrcart("list").out, LISTED.encode() + b"\n")
        self.plug(False)
        listed = self.zrcart("list")
        self.assertEqual(listed.status, 1, listed)
        self.assertEqual(listed.out, b"")
        self.assertIn(b"no cart is attached; is it plugged in?", listed.err)
        detect = self.zrcart("detect")
        self.assertEqual(detect.status, 1, detect)
        self.assertIn(b"is the cart plugged in?", detect.err)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    WINE, ZRCART, WORK = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
