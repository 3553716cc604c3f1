#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>

#include "setup/output_clash.h"

namespace zr {

// name with "_YYYY-MM-DD_HHMMSS" of local before its extension ("game.zr"
// -> "game_2024-05-01_093000.zr"), and "_N" after it for an N above 1 (a
// second dump in the same second); at the end when it has no extension.
std::string StampedName(std::string_view name, const std::tm& local, int n = 1);

// name with " (location)" before its extension: "game.zr" of the cart at bus
// 1 port 2 -> "game (bus 1 port 2).zr"; characters no file name may hold on
// Windows become "_".
std::string LocatedName(std::string_view name, std::string_view location);

// The names the dumps of one run have taken so far: with several carts at
// once, each cart's thread claims its name here before the dump is made.
class DumpNameClaims {
public:
    // false when another cart of the run has it.
    bool Claim(const std::string& path);

private:
    std::mutex mutex_;
    std::set<std::string> taken_;
};

// How the command line names a dump.
struct DumpNaming {
    std::optional<std::string> output;  // -o as given
    bool stamp = false;                 // --stamp
    bool force = false;                 // --force: an existing file may be replaced
    std::string folder;                 // where relative names resolve; "": the current folder
    bool numbered = false;              // one name of many (a station's carts): _2, _3 ... when it is taken
    // One cart of several: its location, put in its name when another cart's dump has that name.
    std::string location = {};
    DumpNameClaims* claims = nullptr;
};

// The one name a dump takes: -o FILE; or defaultName, in -o's folder when -o
// names an existing folder or ends in a separator ("saves/", a folder made
// when missing); with stamp, the time in the file's name, and _2, _3 ... when
// a file has that name already (taken says so; by default, anything there,
// a link too); numbered, without stamp, the same _2, _3 ... on the name
// itself. Absolute, by the system's rules, nothing folded by text.
struct DumpName {
    std::string path;
    std::optional<std::string> folderToMake;  // -o DIR/: the folder, made only once the name is settled
};
DumpName ResolveDumpName(const DumpNaming& naming, std::string_view defaultName, const std::tm& local,
                         const std::function<bool(const std::string&)>& taken = {});

// The dump's file, decided on the name it takes (LocatedName's when another
// cart of the run has claimed that name): refused when it would go
// over another of the run's files (a usage error), or over an existing file
// without force; the folder of -o DIR/ made. The refusal is a sentence.
struct DumpChoice {
    std::optional<std::string> path;
    std::string refusal;
    bool usage = false;  // the refusal is a usage error: the arguments name one file twice
};
DumpChoice ChooseDumpFile(const DumpNaming& naming, std::string_view defaultName, const std::tm& local,
                          const RunFiles& files);

}  // namespace zr
