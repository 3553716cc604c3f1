/*
 * Recognises one option in the argument list, records which were given and lays out the help.
 * MatchOption lets MatchValue find the option and its value, then FileValue refuse a value that
 * looks like a misplaced option. Usage errors are thrown as std::invalid_argument, while an
 * argument that is not this option gives nullopt, so that ApplyOption can try the next row. Values
 * are views into the arguments, which must outlive them.
 */
#include "setup/option_table.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace zr {

namespace {

// A value that names a file (FILE, LIST, DIR, PATH): one that looks like an
// option ("--log -q") is almost always one given too early, and "-" would
// not mean standard input or output here.
OptionMatch FileValue(const OptionInfo& info, std::string_view spelled, OptionMatch match)
{
    static constexpr std::string_view kFileValues[] = {"FILE", "LIST", "DIR", "PATH"};
    const bool namesFile =
        std::find(std::begin(kFileValues), std::end(kFileValues), info.valueName) != std::end(kFileValues);
    // The joined forms are checked too: --log=-q is refused like --log -q. An empty value passes.
    if (namesFile && match.value && match.value->starts_with('-'))
        throw std::invalid_argument("option " + std::string(spelled) + " needs a " + std::string(info.valueName) +
                                    ", not '" + std::string(*match.value) + "' (for a name that begins with '-', write ./" +
                                    std::string(*match.value) + ")");
    return match;
}

// The option at args[i] when it is this one, its value as given.
std::optional<OptionMatch> MatchValue(std::span<const std::string> args, std::size_t i, const OptionInfo& info)
{
    const std::string_view arg = args[i];
    const bool named = arg == info.name || (!info.shortName.empty() && arg == info.shortName);
    if (named) {
        // An optional value is never taken from the next word, which stays an argument of its own.
        if (info.takes != OptionTakes::Value)
            return OptionMatch{std::nullopt, 1};
        if (i + 1 >= args.size())
            ThrowNeedsValue(arg, info);
        return OptionMatch{std::string_view(args[i + 1]), 2};  // taken as is: "--size -5" passes -5 on
    }
    if (info.takes == OptionTakes::Nothing)
        return std::nullopt;
    // The size test keeps the index inside arg. In --output=a the '=' is at index 8 and the value
    // is "a"; --output= gives an empty value, and --outputs does not match.
    if (arg.size() > info.name.size() && arg.starts_with(info.name) && arg[info.name.size()] == '=')
        return OptionMatch{arg.substr(info.name.size() + 1), 1};
    // The bare short name was handled above, so at least one character is left. A '=' stays in the
    // value: -o=a gives "=a".
    if (info.takes == OptionTakes::Value && !info.shortName.empty() && arg.starts_with(info.shortName))
        return OptionMatch{arg.substr(info.shortName.size()), 1};  // -oFILE
    return std::nullopt;
}

}  // namespace

std::optional<OptionMatch> MatchOption(std::span<const std::string> args, std::size_t i, const OptionInfo& info)
{
    const std::string_view arg = args[i];
    // The name alone, for the error message: --log=-q gives --log, and -oFILE gives -o, which
    // relies on short names of two characters.
    const std::string_view spelled = arg.starts_with("--") ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    const auto match = MatchValue(args, i, info);
    return match ? std::optional(FileValue(info, spelled, *match)) : std::nullopt;
}

void OptionsGiven::Add(const OptionInfo& info)
{
    if (info.repeats == OptionRepeats::No && Has(info.name))
        throw std::invalid_argument("option " + std::string(info.name) + " is given twice; give it once");
    // Only the pointer is kept, so info must outlive this object. A repeatable option is stored
    // once for each time it is given.
    given_.push_back(&info);
}

bool OptionsGiven::Has(std::string_view name) const
{
    for (const OptionInfo* info : given_)
        if (info->name == name)
            return true;
    return false;
}

void ThrowNeedsValue(std::string_view spelled, const OptionInfo& info)
{
    throw std::invalid_argument("option " + std::string(spelled) + " needs a value: " + std::string(spelled) + " " +
                                std::string(info.valueName));
}

// Indent and label may fill 24 characters, which leaves one space before the text. "-o, --output
// FILE" at indent 2 makes 19 and is padded with 6.
std::string HelpLines(std::string_view label, std::string_view text, std::size_t indent)
{
    std::string lines(indent, ' ');
    lines += label;
    // A label too long for its column has its text on the next line.
    if (lines.size() + 1 > kHelpColumn)
        lines += '\n' + std::string(kHelpColumn, ' ');
    else
        lines.append(kHelpColumn - lines.size(), ' ');
    for (const char c : text)
        lines += c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, c);
    return lines + '\n';
}

std::string OptionHelp(const OptionInfo& info, std::size_t indent)
{
    if (info.help.empty())
        return {};
    std::string label(info.label);
    if (label.empty()) {
        if (!info.shortName.empty())
            label = std::string(info.shortName) + ", ";
        label += info.name;
        if (info.takes == OptionTakes::Value)
            label += " " + std::string(info.valueName);
        else if (info.takes == OptionTakes::OptionalValue)
            label += "[=" + std::string(info.valueName) + "]";
    }
    return HelpLines(label, info.help, indent);
}

}  // namespace zr
