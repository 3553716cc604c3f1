// Where --log may point: each kind of file the user can name, and a log that
// stops taking lines. The real zrcart process, for the signals and the pipes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/child_process.h"
#include "cli/cli_test_support.h"

namespace zr::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kZrcart = ZRCART_EXE;

// The exit status, or -1 when the process has not closed its output within limit (it is then killed).
int FinishWithin(ChildProcess& child, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    (void)child.WaitForStderr(std::string("\x01never\x01"), limit);
    if (std::chrono::steady_clock::now() - start >= limit) {
        child.Signal(SIGKILL);
        child.Finish();
        return -1;
    }
    return child.Finish();
}

// A terminal as a log: the far end of a pseudo-terminal, its lines read back from the near end.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            name_ = ::ptsname(master_);
        // The far end kept open here too, so that the near end reads until the test is done.
        if (!name_.empty())
            far_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
        if (master_ >= 0)
            (void)::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal()
    {
        if (far_ >= 0)
            ::close(far_);
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& Name() const { return name_; }
    std::string Drain()
    {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int master_ = -1;
    int far_ = -1;
    std::string name_;
};

// A named pipe that a reader holds open but never reads, its buffer already full:
// the next line written to it waits for ever.
class StalledPipe {
public:
    explicit StalledPipe(const std::filesystem::path& path) : path_(path)
    {
        if (::mkfifo(path.c_str(), 0600) != 0)
            return;
        reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            return;
        const std::string block(512, 'x');
        while (::write(writer, block.data(), block.size()) > 0) {
        }
        ::close(writer);
        full_ = true;
    }
    ~StalledPipe()
    {
        if (reader_ >= 0)
            ::close(reader_);
    }
    bool Full() const { return full_; }

private:
    std::filesystem::path path_;
    int reader_ = -1;
    bool full_ = false;
};

struct Destination {
    std::string what;
    // Makes the log in the folder; returns its name, nullopt when this machine cannot.
    std::function<std::optional<std::string>(const TempFolder&)> make;
    int status;
    std::string errorLine;        // stderr's line about the log, "" for none
    bool logged;                  // the run's lines are in the file afterwards
    unsigned long fileSizeLimit;  // a full disk, as RLIMIT_FSIZE gives it
};

std::string ReadText(const std::filesystem::path& path)
{
    const auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(LogDestination, EachKindOfFileIsWrittenOrRefusedWithItsReason)
{
    PseudoTerminal terminal;
    const std::vector<Destination> table = {
        {"a regular file", [](const TempFolder&) { return std::optional<std::string>("run.log"); }, 0, "", true, 0},
        {"a regular file on a full disk", [](const TempFolder&) { return std::optional<std::string>("full.log"); }, 1,
         "zrcart: cannot write the log file {}/full.log (File too large)", false, 80},
        {"the null device", [](const TempFolder&) { return std::optional<std::string>("/dev/null"); }, 0, "", false,
         0},
        {"a device that is always full", [](const TempFolder&) { return std::optional<std::string>("/dev/full"); }, 1,
         "zrcart: cannot write the log file /dev/full (No space left on device)", false, 0},
        {"a folder",
         [](const TempFolder& f) {
             std::filesystem::create_directory(f / "logs");
             return std::optional<std::string>("logs");
         },
         1, "zrcart: cannot open the log file {}/logs (Is a directory)", false, 0},
        {"a named pipe nobody reads",
         [](const TempFolder& f) {
             return ::mkfifo((f / "pipe").c_str(), 0600) == 0 ? std::optional<std::string>("pipe") : std::nullopt;
         },
         1,
         "zrcart: cannot open the log file {}/pipe (No such device or address; a named pipe takes a log only while a "
         "program reads it)",
         false, 0},
        {"a terminal",
         [&terminal](const TempFolder&) {
             return terminal.Name().empty() ? std::nullopt : std::optional<std::string>(terminal.Name());
         },
         0, "", false, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        const auto name = row.make(folder);
        if (!name) {
            ADD_FAILURE() << "this machine cannot make " << row.what;
            continue;
        }
        std::string errorLine = row.errorLine;
        if (const auto at = errorLine.find("{}"); at != std::string::npos)
            errorLine.replace(at, 2, folder.Path().string());

        ChildProcess child({kZrcart, "--simulate", "--json", "--log", *name, "detect"}, folder.Path(),
                           row.fileSizeLimit);
        const int status = FinishWithin(child, std::chrono::seconds(20));
        ASSERT_NE(status, -1) << "still running; stderr: " << child.Err();
        EXPECT_EQ(status, row.status) << child.Err();
        if (errorLine.empty()) {
            EXPECT_THAT(child.Err(), Not(HasSubstr("log file"))) << child.Err();
        } else {
            EXPECT_THAT(child.Err(), HasSubstr(errorLine + "\n"));
        }

        // A log that opened: the JSON has the outcome and the reason. One that did
        // not: the run never began; any JSON printed says the same line.
        if (row.status == 0 || !child.Out().empty()) {
            const auto json = nlohmann::json::parse(child.Out(), nullptr, false);
            ASSERT_FALSE(json.is_discarded()) << child.Out();
            EXPECT_EQ(json["outcome"], row.status == 0 ? "done" : "failed") << child.Out();
            if (errorLine.empty()) {
                EXPECT_TRUE(json["error"].is_null()) << child.Out();
            } else {
                EXPECT_EQ(json["error"], errorLine) << child.Out();
            }
        }
        if (row.logged) {
            EXPECT_THAT(ReadText(folder / *name), HasSubstr("| ZR USB FLASH Cart is present!\n"));
        }
        if (row.what == "a terminal") {
            EXPECT_THAT(terminal.Drain(), HasSubstr("| ZR USB FLASH Cart is present!"));
        }
    }
}

// Without --json the same line, and the run's own log on stdout is still whole.
TEST(LogDestination, ALogThatCannotBeWrittenIsAnErrorAfterTheRun)
{
    TempFolder folder;
    const auto run = RunProcess({kZrcart, "--simulate", "--log", "/dev/full", "read", "rom", "--size", "4096", "-o",
                                 "g.zr"},
                                folder.Path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Read size 4096 is done.\n"));
    EXPECT_EQ(ReadBytes(folder / "g.zr").size(), 4096u);
    EXPECT_THAT(run.err, HasSubstr("zrcart: cannot write the log file /dev/full (No space left on device)\n"));
}

// A stop signal ends the process however the log waits: at once while the run
// does not yet look at the cancel (the log's first line), and after the grace
// once it does (a read's held lines, written when the dump is named).
TEST(LogDestination, ATerminateRequestEndsARunStuckOnItsLog)
{
    struct Case {
        std::vector<std::string> command;
        std::chrono::seconds within;
        std::string note;
    };
    const std::vector<Case> cases = {
        {{"detect"}, std::chrono::seconds(3), ""},
        {{"read", "rom", "--size", "4096", "-o", "g.zr"}, std::chrono::seconds(20),
         "the run did not stop within 10 s of the cancel; ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.front());
        TempFolder folder;
        StalledPipe pipe(folder / "pipe");
        ASSERT_TRUE(pipe.Full());
        std::vector<std::string> args = {kZrcart, "--simulate", "--json", "--log", "pipe"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        ChildProcess child(args, folder.Path());
        // Long enough to be stuck in the write.
        (void)child.WaitForStderr(std::string("\x01never\x01"), std::chrono::milliseconds(700));
        child.Signal(SIGTERM);
        EXPECT_EQ(FinishWithin(child, c.within), 128 + SIGTERM) << child.Err();
        if (!c.note.empty()) {
            EXPECT_THAT(child.Err(), HasSubstr(c.note));
        }
    }
}

}  // namespace
}  // namespace zr::test
