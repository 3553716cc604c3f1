/*
 * Runs the GoogleTest tests under umockdev's preload.
 */
#include <gtest/gtest.h>

#include "usb/umockdev_bed.h"

int main(int argc, char** argv)
{
    // Must precede InitGoogleTest, which strips its flags from argv.
    if (!zr::usbbed::EnsureUmockdevPreload(argc, argv))
        return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
