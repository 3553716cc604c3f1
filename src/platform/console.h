#pragma once

#include <csignal>

namespace zr::platform {

// Sets the process up for the command line: standard streams that were closed
// are held, so that no file opened later takes their place; stdout and stderr
// carry bytes unchanged; a broken pipe or a file-size limit shows as a failed
// write instead of ending the process.
void PrepareStandardStreams();

bool StderrIsTerminal();
// The terminal's width in columns, 0 when unknown.
int StderrColumns();

// Ctrl-C: the first one sets *flag to 1 and writes note to stderr; a second
// ends the process at once, as an interrupt ends it.
void InstallInterruptHandler(volatile std::sig_atomic_t* flag, const char* note);
// Whether Ctrl-C has come since the handler was installed.
bool Interrupted();
// Ends the process as an interrupt does (the shell sees a death by Ctrl-C).
[[noreturn]] void EndByInterrupt();

}  // namespace zr::platform
