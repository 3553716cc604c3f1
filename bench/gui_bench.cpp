// The real window's Read and Write handlers on the simulated cart with timing
// none, the dialogs answered at once. Run under Xvfb (xcb) and offscreen.

#include <QApplication>
#include <QComboBox>
#include <QString>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench_main.h"
#include "figures.h"
#include "gui/dialog_host.h"
#include "gui/radio_group.h"
#include "gui/tform1.h"
#include "sim/sim_cart.h"
#include "usb/sim_port.h"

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

struct WindowRun {
    std::chrono::nanoseconds host{0};
    Clock::Duration link{0};
};

// One Read (write = false) or Write of the 8 MiB ROM span through a fresh window.
WindowRun RunWindow(bool write, bool naive, const std::string& dump, const std::string& image)
{
    sim::SimOptions options;
    sim::SimCart cart(options);
    SimPort port(cart);
    RandomGenerator random;
    AnsweringDialogs dialogs;
    dialogs.saveAs = QString::fromStdString(dump);
    dialogs.open = QString::fromStdString(image);
    TForm1 form(port, random, SystemClock(), dialogs);
    form.SetNaivePainting(naive);
    form.show();
    form.RadioGroup1->SetItemIndex(0);
    form.ComboBox1->setEditText("8388608");
    QApplication::processEvents();
    std::filesystem::remove(dump);

    const auto linkBefore = cart.ModelledLinkTime();
    const auto start = std::chrono::steady_clock::now();
    if (write)
        form.BitBtn3Click();
    else
        form.BitBtn2Click();
    const auto host = std::chrono::steady_clock::now() - start;
    if (form.LastOutcome() != Outcome::Done)
        throw std::runtime_error("the window's operation did not complete: " +
                                 form.MemoLines().join(" | ").toStdString());
    return {host, cart.ModelledLinkTime() - linkBefore};
}

void Measure(const Settings& s, const std::string& name, bool write, bool naive, const std::string& dump,
             const std::string& image)
{
    if (!s.Wants(name))
        return;
    std::vector<std::chrono::nanoseconds> hosts;
    Clock::Duration link{0};
    for (int i = 0; i < s.runs; ++i) {
        const WindowRun run = RunWindow(write, naive, dump, image);
        hosts.push_back(run.host);
        link = run.link;
    }
    Emit(TransferFigure(name, Median(hosts), kRomSpanBlocks, link));
}

}  // namespace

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
        for (std::size_t i = 0; i < 8 * 1024 * 1024; ++i)
            out.put(static_cast<char>((i * 13 + (i >> 11)) & 0xFF));
    }
    Measure(s, "gui-read-rom-8MiB" + suffix, false, false, dump, image);
    Measure(s, "gui-write-rom-8MiB" + suffix, true, false, dump, image);
    if (suffix.empty())
        Measure(s, "naive-gui-read-rom-8MiB", false, true, dump, image);
    std::filesystem::remove(dump);
}

}  // namespace zr::bench
