#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zr {

// The words an option takes: none, one (as "--name VALUE" or "--name=VALUE",
// and "-oVALUE" for a short name), or one that may be left out and is then
// only given as "--name=VALUE".
enum class OptionTakes { Nothing, Value, OptionalValue };

// Given twice: a usage error (No), each one counts (Yes), or the last one
// given counts (LastCounts, for options that set one choice together).
enum class OptionRepeats { No, Yes, LastCounts };

// One option as the parser, the help and the completions know it.
struct OptionInfo {
    std::string_view name;  // "--output"
    std::string_view shortName = {};  // "-o", or empty
    OptionTakes takes = OptionTakes::Nothing;
    std::string_view valueName = {};  // "FILE"
    OptionRepeats repeats = OptionRepeats::No;
    // The help's text, lines parted by '\n'; empty when another option's help tells of it.
    std::string_view help = {};
    // How the help names it; empty: the names and the value ("-o, --output FILE").
    std::string_view label = {};
};

// A table's row: what the option is, and what it sets in Target (value: the
// word it took; empty for an option that took none).
template <class Target>
struct Option {
    OptionInfo info;
    void (*apply)(Target& target, std::optional<std::string_view> value);
};

// The option at args[i], when it is this one: the value and how many
// arguments it took. std::invalid_argument when its value is missing, or
// when a value that names a file (valueName FILE, LIST, DIR or PATH) begins
// with '-': an option given in its place ("--log -q"), or "-".
struct OptionMatch {
    std::optional<std::string_view> value;
    std::size_t taken = 0;
};
std::optional<OptionMatch> MatchOption(std::span<const std::string> args, std::size_t i, const OptionInfo& info);

// The options given so far: refuses a second one of an option that may not repeat.
class OptionsGiven {
public:
    // std::invalid_argument when info was given before and may not be.
    void Add(const OptionInfo& info);
    bool Has(std::string_view name) const;
    const std::vector<const OptionInfo*>& All() const { return given_; }

private:
    std::vector<const OptionInfo*> given_;
};

// The row of table that args[i] is, applied to target (noted in given first,
// when there is one); the number of arguments it took, 0 when it is none of them.
template <class Target>
std::size_t ApplyOption(std::span<const std::string> args, std::size_t i, std::span<const Option<Target>> table,
                        Target& target, OptionsGiven* given = nullptr)
{
    for (const Option<Target>& row : table) {
        if (const auto match = MatchOption(args, i, row.info)) {
            if (given)
                given->Add(row.info);
            row.apply(target, match->value);
            return match->taken;
        }
    }
    return 0;
}

// "option --size needs a value: --size SIZE", the one wording for every option
// (spelled: as it was given, "-o" or "--output").
[[noreturn]] void ThrowNeedsValue(std::string_view spelled, const OptionInfo& info);

// The help's lines for info: its label at indent, its text in the column beside.
std::string OptionHelp(const OptionInfo& info, std::size_t indent = 2);

// The column where the help's texts begin.
inline constexpr std::size_t kHelpColumn = 25;

// "LABEL   text", the text's further lines below it in that column.
std::string HelpLines(std::string_view label, std::string_view text, std::size_t indent);

}  // namespace zr
