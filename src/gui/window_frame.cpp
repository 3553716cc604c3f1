#include "gui/window_frame.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>

#include "core/file_name.h"
#include "core/time_text.h"
#include "gui/colour_bar.h"
#include "gui/file_dialog.h"
#include "gui/radio_group.h"
#include "gui/tform1.h"

WindowFrame::WindowFrame(TForm1& form, zr::Clock& clock, WindowOptions::Pause pause)
    : form_(form), clock_(clock), pause_(pause)
{
    // Values held back by the pace still reach the screen when the operation
    // stalls on a slow transfer or sits inside a modal box.
    paintTimer_.setSingleShot(true);
    QObject::connect(&paintTimer_, &QTimer::timeout, &form_, [this] { Flush(); });
}

void WindowFrame::LogLine(std::string_view line)
{
    form_.AddMemoLine(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

namespace {

void SetBusySet(TForm1& f, bool busy)
{
    const bool idle = !busy;
    f.BitBtn1->setEnabled(idle);
    f.BitBtn2->setEnabled(idle);
    f.BitBtn3->setEnabled(idle);
    f.BitBtn4->setEnabled(idle);
    f.BitBtn5->setEnabled(busy);
    f.ComboBox1->setEnabled(idle);
    f.RadioGroup1->setEnabled(idle);
    f.Detect1->setEnabled(idle);
    f.Read1->setEnabled(idle);
    f.Write1->setEnabled(idle);
    f.Erase1->setEnabled(idle);
    f.Cancel1->setEnabled(busy);
    f.ROM1->setEnabled(idle);
    f.SRAM1->setEnabled(idle);
}

}  // namespace

void WindowFrame::SetControlsBusy()
{
    cancelRequested_ = false;
    SetBusySet(form_, true);
}

void WindowFrame::SetControlsIdle()
{
    Flush();
    SetBusySet(form_, false);
}

void WindowFrame::SetProgressPosition(int position)
{
    position_ = position;
    positionPending_ = true;
    PaintSoon();
}

void WindowFrame::SetProgressColour(std::uint32_t colourRef)
{
    // Posted, as the original posts its bar colour message: the bar changes
    // when the window's events are next processed.
    ColourBar* bar = form_.ProgressBar1;
    QMetaObject::invokeMethod(
        bar, [bar, colourRef] { bar->SetBarColour(ColourFromRef(colourRef)); }, Qt::QueuedConnection);
}

void WindowFrame::SetStatusText(std::string_view text)
{
    status_.assign(text);
    statusPending_ = true;
    PaintSoon();
}

void WindowFrame::PaintSoon()
{
    // One paint per interval, from the timer, which fires inside the pump of
    // the block that is due; the values set meanwhile wait for it.
    if (!paintTimer_.isActive()) {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lastPaint_);
        paintTimer_.start(std::max(std::chrono::milliseconds(0), kPaintInterval - since));
    }
}

void WindowFrame::Flush()
{
    lastPaint_ = std::chrono::steady_clock::now();
    paintTimer_.stop();
    if (statusPending_) {
        statusPending_ = false;
        form_.SetStatusPanelText(QString::fromUtf8(status_.data(), static_cast<qsizetype>(status_.size())));
    }
    if (positionPending_) {
        positionPending_ = false;
        // A position above 100 shows as a full bar.
        form_.ProgressBar1->SetPosition(std::clamp(position_, 0, 100));
    }
}

void WindowFrame::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WindowFrame::SetTitleLabel(std::string_view title)
{
    // The title's bytes are Latin-1 characters, one each; its control
    // characters show as the default file name shows them, so the label
    // keeps to one line.
    const std::string shown = zr::TitleWithoutControls(title);
    form_.SetTitleCaption(QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size())));
}

zr::MemoryKind WindowFrame::GetMemoryKind() const
{
    return form_.RadioGroup1->ItemIndex() == 1 ? zr::MemoryKind::Sram : zr::MemoryKind::Rom;
}

std::string WindowFrame::DumpSizeText() const
{
    return form_.ComboBox1->currentText().toStdString();
}

namespace {

// Qt gives paths with "/" on every platform; the log shows them as the platform writes them.
std::string NativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

}  // namespace

std::optional<std::string> WindowFrame::ChooseSaveFile(std::string_view defaultName)
{
    Flush();
    form_.SaveDialog1->SetFileName(
        QString::fromUtf8(defaultName.data(), static_cast<qsizetype>(defaultName.size())));
    if (!form_.SaveDialog1->Execute())
        return std::nullopt;
    const std::string chosen = NativePath(form_.SaveDialog1->FileName());
    if (const auto clash = form_.CheckOutput(chosen)) {
        form_.ShowException(QString::fromStdString(chosen + " is " + *clash + "; choose another file."));
        return std::nullopt;
    }
    return chosen;
}

std::optional<std::string> WindowFrame::ChooseOpenFile()
{
    Flush();
    if (!form_.OpenDialog1->Execute())
        return std::nullopt;
    return NativePath(form_.OpenDialog1->FileName());
}

std::string WindowFrame::TimeText() const
{
    return zr::LongTimeText();
}

void WindowFrame::PauseOneSecond()
{
    Flush();
    if (pause_ == WindowOptions::Pause::OnTheClock) {
        clock_.SleepFor(std::chrono::seconds(1));
        return;
    }
    // Keep painting through the second; user input waits for the next pump.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
