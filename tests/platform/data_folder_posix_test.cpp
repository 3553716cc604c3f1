/*
 * Checks how the folder for known dumps is worked out from XDG_DATA_HOME and HOME, case by case. A
 * scoped guard puts both variables into the state a case asks for and restores them when the case
 * ends, so neither the next case nor another test sees its settings.
 */
#include "platform/data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zr {
namespace {

// Sets a variable (nullopt: unsets it) for one test, and puts it back after.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name)
    {
        // The old text is copied before Set runs: getenv points into the environment, and setenv
        // may overwrite or free what it points at.
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~ScopedVariable() { Set(old_); }

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Kept as a bare pointer, so the name must outlive the guard; the string literals used below
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(KnownDumpsFolder, FollowsTheXdgBaseDirectoryRules)
{
    struct Case {
        std::optional<std::string> data, home;
        std::optional<std::string> folder;
    } cases[] = {
        {"/data", "/home/u", "/data/zrcart/dat"},
        {std::nullopt, "/home/u", "/home/u/.local/share/zrcart/dat"},
        {"", "/home/u", "/home/u/.local/share/zrcart/dat"},
        {"relative/data", "/home/u", "/home/u/.local/share/zrcart/dat"},  // a relative one is ignored
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "not-absolute", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedVariable data("XDG_DATA_HOME", c.data), home("HOME", c.home);
        const auto folder = platform::KnownDumpsFolder();
        // Presence is compared first, so a folder on one side alone fails here and neither empty
        // optional is dereferenced below.
        EXPECT_EQ(folder.has_value(), c.folder.has_value()) << c.data.value_or("(unset)");
        if (folder && c.folder) {
            EXPECT_EQ(folder->string(), *c.folder);
        }
    }
}

}  // namespace
}  // namespace zr
