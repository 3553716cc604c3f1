"""Windows programs on a real wine console: wine started on a pseudo-terminal
gives its program a console (wine's conhost), which draws on the terminal in
the terminal's character set (UTF-8 here) whatever the console's code page.
What reaches the terminal is what a user at a console would read.
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time

# The console draws with these: the cursor hidden and shown again, the rest of
# a line erased, and blanks stepped over instead of written.
_SEQUENCE = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])")


def screen_text(raw):
    """The text a terminal shows for RAW, as UTF-8 decoded strictly: blanks the
    console stepped over become spaces, its other drawing goes, and its line
    ends ("\\r\\r\\n") become "\\n". A progress line the console redraws in
    place keeps every state it was drawn in, one after another."""
    def sequence(m):
        if m.group(2) == b"C":
            return b" " * int(m.group(1) or b"1")
        return b""
    text = _SEQUENCE.sub(sequence, raw).replace(b"\r\r\n", b"\n").replace(b"\r\n", b"\n")
    return text.decode("utf-8")


class ConsoleRun:
    def __init__(self, status, raw):
        self.status, self.raw = status, raw

    @property
    def text(self):
        return screen_text(self.raw)

    def __repr__(self):
        return f"status {self.status}\nterminal {self.raw!r}"


def run_on_console(command, cwd, env, timeout=60, columns=250, rows=200, while_running=None):
    """Runs COMMAND (a wine command line, as a list) on a pseudo-terminal of
    COLUMNS by ROWS and returns its exit status and all it drew. WHILE_RUNNING,
    if given, is called with the process id of the session and the bytes drawn
    so far each time more come; it returns True once it has done its part.
    Everything the run started is ended when TIMEOUT passes."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
            os.chdir(cwd)
            os.execvpe(command[0], command, env)
        finally:
            os._exit(127)
    raw = b""
    status = None
    closed = False
    done = while_running is None
    deadline = time.monotonic() + timeout
    try:
        while True:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{command} did not end in {timeout} s; it drew {raw!r}")
            more = b""
            if not closed and select.select([fd], [], [], 0.1)[0]:
                try:
                    more = os.read(fd, 65536)
                except OSError:  # EIO: the terminal's last holder closed it
                    pass
                closed = not more
                raw += more
                if more and not done:
                    done = while_running(pid, raw)
            elif closed:
                time.sleep(0.05)
            if status is None:
                ended, code = os.waitpid(pid, os.WNOHANG)
                if ended:
                    status = os.waitstatus_to_exitcode(code)
            # Ended, and nothing more to read: a service it started that
            # holds the terminal open is not waited for.
            if status is not None and not more:
                return ConsoleRun(status, raw)
    finally:
        if status is None:
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(pid, 0)
        os.close(fd)


def session_process(session, name):
    """The process id of the program NAME (its file name, as wine gives it in
    the command line) among the processes of SESSION, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.getsid(int(entry)) != session:
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                first = f.read().split(b"\0")[0]
        except OSError:
            continue
        if first.replace(b"/", b"\\").split(b"\\")[-1].lower() == name.lower().encode():
            return int(entry)
    return None


def console_command_line(*commands):
    """One cmd line that runs COMMANDS in turn and, after each, prints its
    exit status as "[status N]" on a line of its own."""
    return " & ".join(f"{c} & echo [status !errorlevel!]" for c in commands)
