// The manual page and the bash, zsh and fish completions hold each option of
// zrcart's table: its names, how it takes its value and, where the
// completion lists them by command, the commands it applies to. An option
// added to the table and left out of one of them, or one left there after it
// went from the table, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/command_table.h"
#include "setup/port_options.h"

namespace zr {
namespace {

using Words = std::set<std::string>;

std::string ReadText(const std::string& name)
{
    std::ifstream in(std::string(ZRCART_PACKAGING_DIR) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Words Split(const std::string& text)
{
    std::istringstream in(text);
    Words words;
    for (std::string w; in >> w;)
        words.insert(w);
    return words;
}

// The words a completion offers for an option: its names, and "--name=" where it takes a value.
Words Offered(const OptionInfo& info)
{
    Words words = {std::string(info.name)};
    if (info.takes != OptionTakes::Nothing)
        words.insert(std::string(info.name) + "=");
    if (!info.shortName.empty())
        words.insert(std::string(info.shortName));
    return words;
}

Words OfferedFor(CommandSet commands)
{
    Words words;
    for (const OptionUse& use : EveryCliOption())
        if ((use.commands & commands) == commands)
            for (const auto& w : Offered(*use.info))
                words.insert(w);
    return words;
}

Words ValueOptions()
{
    Words words;
    for (const OptionUse& use : EveryCliOption()) {
        if (use.info->takes != OptionTakes::Value)
            continue;
        words.insert(std::string(use.info->name));
        if (!use.info->shortName.empty())
            words.insert(std::string(use.info->shortName));
    }
    return words;
}

// The window's own options beside the shared ones.
Words GuiOffered()
{
    Words words = {"-h", "--help", "--version"};
    for (const auto& row : PortOptionTable())
        for (const auto& w : Offered(row.info))
            words.insert(w);
    return words;
}

// bash: NAME='...' or NAME="..." with $VARIABLES of the file expanded.
std::map<std::string, Words> BashLists(const std::string& text)
{
    std::map<std::string, std::string> values;
    const std::regex assignment(R"(^(_zrcart_\w*)=['"]([^'"]*)['"]$)", std::regex::multiline);
    for (std::sregex_iterator it(text.begin(), text.end(), assignment), end; it != end; ++it) {
        std::string value = (*it)[2];
        for (const auto& [name, known] : values)
            value = std::regex_replace(value, std::regex("\\$" + name + "\\b"), known);
        values[(*it)[1]] = value;
    }
    std::map<std::string, Words> lists;
    for (const auto& [name, value] : values)
        lists[name] = Split(value);
    return lists;
}

TEST(OptionTable, TheBashCompletionListsEachCommandsOptions)
{
    auto lists = BashLists(ReadText("completion/zrcart"));
    for (const CommandInfo& command : CommandTable())
        EXPECT_EQ(lists["_zrcart_options_" + std::string(command.name)], OfferedFor(CommandBit(command.kind)))
            << command.name;
    const CommandSet plain = CommandBit(CliCommandKind::Detect) | CommandBit(CliCommandKind::Read) |
                             CommandBit(CliCommandKind::Write) | CommandBit(CliCommandKind::Erase) |
                             CommandBit(CliCommandKind::List);
    EXPECT_EQ(lists["_zrcart_options_"], OfferedFor(plain));
    EXPECT_EQ(lists["_zrcart_options_gui"], GuiOffered());
    EXPECT_EQ(lists["_zrcart_value_options"], ValueOptions());
}

TEST(OptionTable, TheFishCompletionHasEachOptionItsValueAndItsCommands)
{
    const std::string text = ReadText("completion/zrcart.fish");
    std::map<std::string, std::string> lines;  // --name: its complete line
    const std::regex longName(R"( -l ([a-z-]+))");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (line.find("complete -c") != std::string::npos && std::regex_search(line, m, longName))
            lines["--" + m[1].str()] = line;
    }
    std::set<std::string> names;
    for (const OptionUse& use : EveryCliOption()) {
        const std::string name(use.info->name);
        names.insert(name);
        ASSERT_TRUE(lines.count(name)) << name;
        const std::string& line = lines[name];
        const bool takesValue = line.find(" -x") != std::string::npos || line.find(" -r") != std::string::npos;
        EXPECT_EQ(takesValue, use.info->takes == OptionTakes::Value) << line;
        if (!use.info->shortName.empty()) {
            EXPECT_NE(line.find(" -s " + std::string(use.info->shortName.substr(1))), std::string::npos) << line;
        }
        // The commands: those named by its condition, or every one but those named after "not".
        CommandSet commands = 0;
        std::smatch m;
        const bool negated = std::regex_search(line, m, std::regex(R"(-n 'not __zrcart_command_is ([a-z ]+)')"));
        if (negated || std::regex_search(line, m, std::regex(R"(-n '__zrcart_command_is ([a-z ]+)')"))) {
            for (const auto& word : Split(m[1]))
                for (const CommandInfo& command : CommandTable())
                    commands |= command.name == word ? CommandBit(command.kind) : 0;
        }
        CommandSet every = 0;
        for (const CommandInfo& command : CommandTable())
            every |= CommandBit(command.kind);
        if (negated || commands == 0)
            commands = every & ~commands;
        EXPECT_EQ(commands, use.commands) << line;
    }
    for (const auto& [name, line] : lines)
        EXPECT_TRUE(names.count(name)) << name << " is not in the table";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(set -g __zrcart_value_options ([^\n]*))")));
    EXPECT_EQ(Split(m[1]), ValueOptions());
}

// zsh's _arguments forms: "--name[" a flag, "--name=[" a value after "=" or
// apart, "--name=-[" a value after "=" only, "-o+[" a short one's value.
TEST(OptionTable, TheZshCompletionHasEachOptionInItsForm)
{
    const std::string text = ReadText("completion/_zrcart");
    const auto has = [&](const std::string& form) { return text.find(form) != std::string::npos; };
    std::set<std::string> names;
    for (const OptionUse& use : EveryCliOption()) {
        const std::string name(use.info->name), shortName(use.info->shortName);
        names.insert(name);
        switch (use.info->takes) {
        case OptionTakes::Nothing:
            EXPECT_TRUE(has(name + "[")) << name;
            EXPECT_TRUE(shortName.empty() || has(shortName + "[")) << shortName;
            break;
        case OptionTakes::Value:
            EXPECT_TRUE(has((use.info->repeats == OptionRepeats::Yes ? "*" : "") + name + "=[")) << name;
            EXPECT_TRUE(shortName.empty() || has(shortName + "+[")) << shortName;
            break;
        case OptionTakes::OptionalValue:
            EXPECT_TRUE(has(name + "=-[")) << name;
            break;
        }
    }
    const std::regex written(R"((--[a-z-]+)(=-?)?\[)");
    for (std::sregex_iterator it(text.begin(), text.end(), written), end; it != end; ++it)
        EXPECT_TRUE(names.count((*it)[1])) << (*it)[1] << " is not in the table";
}

// The manual page names every option, and no other before it comes to other programs.
TEST(OptionTable, TheManualPageNamesEachOption)
{
    std::string text = ReadText("zrcart.1");
    text = text.substr(0, text.find(".SH ENVIRONMENT"));  // the rest names other programs' options
    const auto roff = [](std::string_view name) { return std::regex_replace(std::string(name), std::regex("-"), "\\-"); };
    std::set<std::string> names;
    for (const OptionUse& use : EveryCliOption()) {
        names.insert(std::string(use.info->name));
        EXPECT_NE(text.find(roff(use.info->name)), std::string::npos) << use.info->name;
        if (!use.info->shortName.empty()) {
            const std::string shortName = roff(use.info->shortName);
            EXPECT_TRUE(text.find(".BR " + shortName) != std::string::npos ||
                        text.find(".BI " + shortName) != std::string::npos)
                << use.info->shortName;
        }
    }
    // "\-\-sim\-" (a prefix: the --sim- options) is no option of its own.
    const std::regex named(R"(\\-\\-([a-z]+(?:\\-[a-z]+)*)(\\-)?)");
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it)
        if (!(*it)[2].matched) {
            EXPECT_TRUE(names.count("--" + std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-")))
                << (*it)[0] << " is not in the table";
        }
}

}  // namespace
}  // namespace zr
