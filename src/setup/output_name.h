#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "setup/output_clash.h"

namespace zr {

// name with "_YYYY-MM-DD_HHMMSS" of local before its extension ("game.zr"
// -> "game_2024-05-01_093000.zr"), and "_N" after it for an N above 1 (a
// second dump in the same second); at the end when it has no extension.
std::string StampedName(std::string_view name, const std::tm& local, int n = 1);

// How the command line names a dump.
struct DumpNaming {
    std::optional<std::string> output;  // -o as given
    bool stamp = false;                 // --stamp
    bool force = false;                 // --force: an existing file may be replaced
    std::string folder;                 // where relative names resolve; "": the current folder
    bool numbered = false;              // one name of many (a station's carts): _2, _3 ... when it is taken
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

// The dump's file, decided on the name it takes: refused when it would go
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
