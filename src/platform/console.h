#pragma once

#include <chrono>
#include <csignal>
#include <string>

namespace zr::platform {

// Sets the process up for the command line: standard streams that were closed
// are held, so that no file opened later takes their place; stdout and stderr
// carry bytes unchanged; a broken pipe or a file-size limit shows as a failed
// write instead of ending the process.
void PrepareStandardStreams();

bool StderrIsTerminal();

// Whether path names the file that standard output (which 1) or standard error
// (which 2) goes to, by the file's identity. False when either cannot be looked
// at, and for a device that keeps nothing (a terminal, the null device).
bool StandardStreamIs(int which, const std::string& path);
// The terminal's width in columns, 0 when unknown.
int StderrColumns();
// Whether the terminal on stderr moves its cursor on the ANSI sequences
// (several progress lines, rewritten in place); turned on where it must be.
bool StderrMovesCursor();

// Ctrl-C, and where there are such signals a request to terminate or a hang-up.
// Until WatchInterrupts nothing would look at *flag, so the first one ends
// the process at once, as that signal ends it. After it, the first sets *flag
// to 1 and writes note to stderr; a second ends the process at once, and so
// does the first when the process is still there grace later (an open or a
// write that waits, and so never looks at the flag), writing lateNote first.
void InstallInterruptHandler(volatile std::sig_atomic_t* flag, const char* note, std::chrono::seconds grace,
                             const char* lateNote);
// From now on something looks at the flag between its steps.
void WatchInterrupts();
// Whether one of them has come since the handler was installed.
bool Interrupted();
// Ends the process as the first of them does (the shell sees a death by Ctrl-C,
// or by that signal).
[[noreturn]] void EndByInterrupt();

}  // namespace zr::platform
