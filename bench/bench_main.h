#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace zr::bench {

struct Settings {
    int runs = 5;
    int pacedRuns = 3;                // runs at the link's own pace (about 12 s each)
    std::string zrcart;               // the zrcart executable
    std::string floor;                // the zrcart-floor executable
    std::string work = "/tmp";        // scratch folder for dumps and images
    std::vector<std::string> only;    // figure names; empty: all of this group

    bool Wants(const std::string& name) const
    {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    }
};

void RunCliFigures(const Settings& s);
void RunGuiFigures(const Settings& s, const std::string& suffix);
void RunLibusbFigures(const Settings& s);
void RunDatFigures(const Settings& s);  // lists of known dumps: load and lookup
// The child of the first-paint figure: opens the window and reports its first frame on fd.
int RunFirstPaintChild(int fd);

}  // namespace zr::bench
