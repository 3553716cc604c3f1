#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace zr::bench {

struct Settings {
    int runs = 5;
    std::string zrcart;               // the zrcart executable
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

}  // namespace zr::bench
