// The real window's Read and Write handlers on the simulated cart, the dialogs
// answered at once. Run under Xvfb (xcb) and offscreen. With timing none they
// show the host's cost per block; with timing fullspeed, what a user waits and
// what the window costs the machine at the link's own pace. Also the Erase
// wait's cost and the time from start to the first painted frame.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>
#include <QString>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "bench_main.h"
#include "figures.h"
#include "floor_loop.h"
#include "gui/dialog_host.h"
#include "gui/radio_group.h"
#include "gui/tform1.h"
#include "gui/window_frame.h"
#include "sim/sim_cart.h"
#include "sim/sim_port.h"

namespace zr::bench {
namespace {

class AnsweringDialogs final : public DialogHost {
public:
    QString saveAs, open;
    std::optional<QString> ExecuteSaveDialog(QWidget*, const QString&) override { return saveAs; }
    std::optional<QString> ExecuteOpenDialog(QWidget*, const QString&) override { return open; }
    void ShowErrorBox(QWidget*, const QString&, const QString& message) override
    {
        throw std::runtime_error("error box: " + message.toStdString());
    }
    void ShowMessageBox(QWidget*, const QString&, const QString&) override {}
};

enum class Op { Read, Write, EraseSram };

// The comparison floor: the status and the progress painted on every block,
// not at the window's pace. Each pump of the operation flushes the frame and
// posts the next flush, until *running goes false.
void FlushOnEveryPump(TForm1& form, std::shared_ptr<bool> running)
{
    QMetaObject::invokeMethod(
        &form,
        [&form, running] {
            if (!*running)
                return;
            form.Frame().Flush();
            FlushOnEveryPump(form, running);
        },
        Qt::QueuedConnection);
}

// One Read or Write of the 8 MiB ROM span, or one SRAM erase, through a fresh window.
PacedRun RunWindow(Op op, bool naive, sim::Timing timing, const std::string& dump, const std::string& image)
{
    sim::SimOptions options;
    options.timing = timing;
    sim::SimCart cart(options);
    SimPort port(cart);
    RandomGenerator random;
    AnsweringDialogs dialogs;
    dialogs.saveAs = QString::fromStdString(dump);
    dialogs.open = QString::fromStdString(image);
    std::optional<Outcome> outcome;
    WindowOptions windowOptions;
    windowOptions.operationEnded = [&outcome](const OperationResult& result) { outcome = result.outcome; };
    TForm1 form(port, random, SystemClock(), dialogs, std::move(windowOptions));
    form.show();
    form.RadioGroup1->SetItemIndex(op == Op::EraseSram ? 1 : 0);
    form.ComboBox1->setEditText(QString::number(kRomSize));
    QApplication::processEvents();
    std::filesystem::remove(dump);

    // The Erase wait is timed from inside its pauses, leaving out the
    // operation's start and end, which paint the window's busy state.
    struct Mark {
        std::chrono::steady_clock::time_point at;
        std::chrono::nanoseconds cpu{0};
    } waitStart, waitEnd;
    if (op == Op::EraseSram) {
        QTimer::singleShot(300, [&] { waitStart = {std::chrono::steady_clock::now(), ProcessCpuTime()}; });
        QTimer::singleShot(1900, [&] { waitEnd = {std::chrono::steady_clock::now(), ProcessCpuTime()}; });
    }
    const auto linkBefore = cart.ModelledLinkTime();
    const auto cpuBefore = ProcessCpuTime();
    const auto naiveRunning = std::make_shared<bool>(naive);
    if (naive)
        FlushOnEveryPump(form, naiveRunning);
    const auto start = std::chrono::steady_clock::now();
    switch (op) {
    case Op::Read: form.BitBtn2Click(); break;
    case Op::Write: form.BitBtn3Click(); break;
    case Op::EraseSram: form.BitBtn4Click(); break;
    }
    const auto wall = std::chrono::steady_clock::now() - start;
    const auto cpu = ProcessCpuTime() - cpuBefore;
    *naiveRunning = false;
    if (outcome != Outcome::Done)
        throw std::runtime_error("the window's operation did not complete: " +
                                 form.Memo1->toPlainText().replace(QChar('\n'), " | ").toStdString());
    if (op == Op::EraseSram) {
        if (waitEnd.cpu == std::chrono::nanoseconds(0))
            throw std::runtime_error("the erase wait was not timed");
        return {waitEnd.at - waitStart.at, Clock::Duration(0), waitEnd.cpu - waitStart.cpu};
    }
    return {wall, cart.ModelledLinkTime() - linkBefore, cpu};
}

// The window's timing-none figures are bounded by the command line's own (its floor row).
void Measure(const Settings& s, const std::string& name, Op op, bool naive, const std::string& dump,
             const std::string& image, const std::string& floor, double targetRatio)
{
    if (!s.Wants(name))
        return;
    std::vector<std::chrono::nanoseconds> hosts;
    Clock::Duration link{0};
    for (int i = 0; i < s.runs; ++i) {
        const PacedRun run = RunWindow(op, naive, sim::Timing::None, dump, image);
        hosts.push_back(run.wall);
        link = run.link;
    }
    Emit(TransferFigure(name, Median(hosts), kRomSpanBlocks, link, floor, targetRatio));
}

void MeasurePaced(const Settings& s, const std::string& name, Op op, const std::string& dump,
                  const std::string& image)
{
    if (!s.Wants(name))
        return;
    std::vector<PacedRun> runs;
    for (int i = 0; i < s.pacedRuns; ++i)
        runs.push_back(RunWindow(op, false, sim::Timing::FullSpeed, dump, image));
    if (op != Op::EraseSram) {
        EmitPaced(name, runs, 1.001, 1.0, "floor-" + name);
        return;
    }
    std::vector<double> cpu;
    for (const PacedRun& r : runs)
        cpu.push_back(100.0 * std::chrono::duration<double>(r.cpu).count() / std::chrono::duration<double>(r.wall).count());
    Figure f{name + "-cpu", Median(cpu), "% core"};
    f.target = 0.2;
    Emit(f);
}

// The window's floor at the link's pace: the command line's floor loop with a
// progress bar and a status line painted once per paint interval, as the
// window paints, and nothing else.
void MeasurePacedFloor(const Settings& s, const std::string& name, Op op, const std::string& dump,
                       const std::string& image, Clock::Duration link)
{
    if (!s.Wants(name))
        return;
    std::vector<PacedRun> runs;
    for (int i = 0; i < s.pacedRuns; ++i) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* bar = new QProgressBar;
        auto* status = new QLabel;
        layout->addWidget(bar);
        layout->addWidget(status);
        window.show();
        QApplication::processEvents();
        std::filesystem::remove(dump);
        auto lastPaint = std::chrono::steady_clock::now();
        const auto paint = [&](std::size_t done) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastPaint < WindowFrame::kPaintInterval && done != kRomSpanBlocks)
                return;
            lastPaint = now;
            bar->setValue(static_cast<int>(done * 100 / kRomSpanBlocks));
            status->setText(QString::number(done * BlockSize) + " bytes");
            window.repaint();
            QApplication::processEvents();
        };
        const auto cpuBefore = ProcessCpuTime();
        const auto start = std::chrono::steady_clock::now();
        const int failed = op == Op::Read ? floor::Dump(kRomSpanBlocks, dump, true, paint)
                                          : floor::Write(kRomSpanBlocks, image, true, paint);
        const auto wall = std::chrono::steady_clock::now() - start;
        if (failed)
            throw std::runtime_error("the window's floor failed");
        runs.push_back({wall, link, ProcessCpuTime() - cpuBefore});
    }
    EmitPaced(name, runs, -1, -1);
}

// From the start of a process like zrcart-gui to the window's first frame on
// the screen: the child reports on a pipe once its first paint is done.
void MeasureFirstPaint(const Settings& s)
{
    if (!s.Wants("gui-first-paint"))
        return;
    std::vector<std::chrono::nanoseconds> times;
    for (int i = 0; i < s.runs; ++i) {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execl("/proc/self/exe", "zrcart-bench", "first-paint-child", fd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char byte = 0;
        const bool painted = ::read(fds[0], &byte, 1) == 1;
        const auto took = std::chrono::steady_clock::now() - start;
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!painted)
            throw std::runtime_error("the window never painted");
        times.push_back(took);
    }
    Emit({"gui-first-paint", std::chrono::duration<double, std::milli>(Median(times)).count(), "ms"});
}

// Catches the first paint of any of the window's widgets.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget& window, int fd) : window_(window), fd_(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!seen_ && event->type() == QEvent::Paint && widget && widget->window() == &window_) {
            seen_ = true;
            // Queued: the backing store reaches the screen before the next event.
            QTimer::singleShot(0, [this] {
                const char byte = 1;
                (void)::write(fd_, &byte, 1);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    QWidget& window_;
    int fd_;
    bool seen_ = false;
};

}  // namespace

int RunFirstPaintChild(int fd)
{
    int argc = 1;
    char arg0[] = "zrcart-gui";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    sim::SimCart cart(sim::SimOptions{});
    SimPort port(cart);
    RandomGenerator random;
    AnsweringDialogs dialogs;
    TForm1 form(port, random, SystemClock(), dialogs);
    FirstPaintWatch watch(form, fd);
    app.installEventFilter(&watch);
    form.show();
    return QApplication::exec();
}

void RunGuiFigures(const Settings& s, const std::string& suffix)
{
    int argc = 1;
    char arg0[] = "zrcart-bench";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);

    const std::string dump = s.work + "/gui-dump.zr";
    const std::string image = s.work + "/gui-image.bin";
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < kRomSize; ++i)
            out.put(static_cast<char>((i * 13 + (i >> 11)) & 0xFF));
    }
    // The window's target: at most 1.5 times the command line, block for block.
    constexpr double kWindowOverCli = 1.5;
    Measure(s, "gui-read-rom-8MiB" + suffix, Op::Read, false, dump, image, "cli-read-rom-8MiB", kWindowOverCli);
    Measure(s, "gui-write-rom-8MiB" + suffix, Op::Write, false, dump, image, "cli-write-rom-8MiB", kWindowOverCli);
    if (suffix.empty()) {
        Measure(s, "naive-gui-read-rom-8MiB", Op::Read, true, dump, image, "", -1);
        // The link time of 4096 blocks, each a command's frame and a block's two.
        const Clock::Duration link = std::chrono::milliseconds(3 * kRomSpanBlocks);
        MeasurePacedFloor(s, "floor-gui-read-rom-8MiB-fullspeed", Op::Read, dump, image, link);
        MeasurePaced(s, "gui-read-rom-8MiB-fullspeed", Op::Read, dump, image);
        MeasurePacedFloor(s, "floor-gui-write-rom-8MiB-fullspeed", Op::Write, dump, image, link);
        MeasurePaced(s, "gui-write-rom-8MiB-fullspeed", Op::Write, dump, image);
        MeasurePaced(s, "gui-erase-sram-wait", Op::EraseSram, dump, image);
        MeasureFirstPaint(s);
    }
    std::filesystem::remove(dump);
}

}  // namespace zr::bench
