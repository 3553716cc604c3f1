#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/random.h"
#include "link/cart_link.h"
#include "link/usb_port.h"
#include "gui/window_options.h"
#include "ops/operations.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

class ColourBar;
class DialogHost;
class FileDialog;
class RadioGroup;
class WindowFrame;

// The one window, Form1: every control of the designed form under its
// designer's name, the fourteen click handlers, and the frame the operations
// run in (WindowFrame).
//
// The designer's names, by kind and number (each widget carries its name as
// its object name, under the central widget "ClientArea"):
//   Label1        caption "ROM name:"        Label2       caption "Dump size:"
//   Label3        the cart's title           Image1       the console picture
//   ComboBox1     the dump size              RadioGroup1  ROM or SRAM (MemoryKind)
//   Memo1         the log                    ProgressBar1 the progress bar
//   StatusBar1    the status bar; its one panel is the label "StatusPanel0"
//   BitBtn1       Detect button              BitBtn2      Read button
//   BitBtn3       Write button               BitBtn4      Erase button
//   BitBtn5       Cancel button
//   OpenDialog1   Write's file to program    SaveDialog1  Read's file to dump to
//   MainMenu1     the menu bar: File1, Edit1, About1 (a command on the bar)
//   File1         File: ROM1, SRAM1, N1 (the separator line), Exit1
//   Edit1         Edit: Detect1, Read1, Write1, Erase1, Cancel1, which click
//                 BitBtn1..BitBtn5
// A handler is named by its control and event: BitBtn2Click is Read.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 529;
    static constexpr int kClientHeight = 333;
    static constexpr int kDesignedLeft = 277;
    static constexpr int kDesignedTop = 203;
    static const QStringList& DumpSizeItems();
    // The caption names the simulated cart, so that no one takes it for the real one.
    static QString CaptionFor(bool simulatedCart);
    // What a screen reader calls the title and the status panel while they show nothing.
    static constexpr const char* kNoTitleName = "No ROM name";
    static constexpr const char* kNoStatusName = "Status";

    // The window owns its cart link; the port, generator, clock and dialog
    // host outlive it.
    TForm1(zr::UsbPort& port, zr::RandomGenerator& random, zr::Clock& clock, DialogHost& dialogs,
           WindowOptions options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    ColourBar* ProgressBar1;
    QPlainTextEdit* Memo1;
    QComboBox* ComboBox1;
    FileDialog* OpenDialog1;
    FileDialog* SaveDialog1;
    QStatusBar* StatusBar1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QMenuBar* MainMenu1;
    QAction* File1;
    QAction* Edit1;
    QAction* About1;
    QAction* ROM1;
    QAction* SRAM1;
    QAction* N1;
    QAction* Exit1;
    QPushButton* BitBtn5;
    RadioGroup* RadioGroup1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Image1;
    QAction* Detect1;
    QAction* Read1;
    QAction* Write1;
    QAction* Erase1;
    QAction* Cancel1;

    // The frame the operations run in, and whether one runs now.
    WindowFrame& Frame() { return *frame_; }
    bool OperationRunning() const { return running_ > 0; }

    // What a file the user chose to save to would overwrite that must stay
    // (the simulated cart's own files); nullopt when it is free. Unset: every file is.
    using OutputCheck = std::function<std::optional<std::string>(const std::string& path)>;
    void SetOutputCheck(OutputCheck check) { outputCheck_ = std::move(check); }
    std::optional<std::string> CheckOutput(const std::string& path) const
    {
        return outputCheck_ ? outputCheck_(path) : std::nullopt;
    }

    // The parts the frame drives.
    void SetStatusPanelText(const QString& text);
    void AddMemoLine(const QString& line);
    void SetTitleCaption(const QString& title);
    void ShowException(const QString& message);

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void About1Click();
    void Exit1Click();
    void BitBtn5Click();
    void ROM1Click();
    void SRAM1Click();
    void Detect1Click();
    void Read1Click();
    void Write1Click();
    void Erase1Click();
    void Cancel1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <typename Operation>
    void RunOperation(Operation operation);
    void BuildControls();
    void BuildMenu();

    zr::UsbPort& port_;  // for which cart Detect uses, when several are attached
    zr::RandomGenerator& random_;
    DialogHost& dialogs_;
    QLabel* statusPanel0_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    int memoLineCount_ = 0;
    int running_ = 0;
    bool closePending_ = false;
    std::function<void(const zr::OperationResult&)> operationEnded_;
    OutputCheck outputCheck_;
    std::unique_ptr<WindowFrame> frame_;
    std::unique_ptr<zr::CartLink> link_;
};
