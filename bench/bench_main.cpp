// zrcart-bench GROUP [--runs N] [--paced-runs N] [--zrcart PATH] [--floor PATH] [--work DIR] [--only NAME,...] [--suffix S]
// GROUP: cli | gui | libusb | dat. Prints one tab-separated line per figure:
// name, value, unit, host microseconds per block, host time as percent of the
// link, target (an upper bound), and what the target bounds.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "bench_main.h"
#include "umockdev_bed.h"

int main(int argc, char** argv)
{
    using namespace zr::bench;
    if (argc < 2) {
        std::fprintf(stderr, "usage: zrcart-bench cli|gui|libusb [--runs N] [--paced-runs N] [--zrcart PATH] [--floor PATH] [--work DIR] "
                             "[--only NAME,...] [--suffix S]\n");
        return 2;
    }
    const std::string group = argv[1];
    if (group == "first-paint-child" && argc == 3)
        return RunFirstPaintChild(std::atoi(argv[2]));
    // The emulated cart needs umockdev's preload library from the very start.
    if (group == "libusb" && !zr::usbbed::EnsureUmockdevPreload(argc, argv))
        return 1;
    Settings s;
    std::string suffix;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zrcart-bench: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--runs")
            s.runs = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--paced-runs")
            s.pacedRuns = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--zrcart")
            s.zrcart = value();
        else if (arg == "--floor")
            s.floor = value();
        else if (arg == "--work")
            s.work = value();
        else if (arg == "--suffix")
            suffix = value();
        else if (arg == "--only") {
            std::stringstream names(value());
            for (std::string name; std::getline(names, name, ',');)
                s.only.push_back(name);
        } else {
            std::fprintf(stderr, "zrcart-bench: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    try {
        if (group == "cli")
            RunCliFigures(s);
        else if (group == "gui")
            RunGuiFigures(s, suffix);
        else if (group == "libusb")
            RunLibusbFigures(s);
        else if (group == "dat")
            RunDatFigures(s);
        else {
            std::fprintf(stderr, "zrcart-bench: unknown group %s\n", group.c_str());
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zrcart-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
