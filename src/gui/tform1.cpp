#include "gui/tform1.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QStatusBar>
#include <exception>

#include "gui/caption_button.h"
#include "gui/colour_bar.h"
#include "gui/dialog_host.h"
#include "gui/file_dialog.h"
#include "gui/pictures.h"
#include "gui/radio_group.h"
#include "gui/window_frame.h"
#include "gui/window_placement.h"

namespace {

// The designed "MS Sans Serif" where the platform has it; elsewhere the
// system's sans font at the same pixel height.
QFont DesignFont(int pixelHeight, bool bold)
{
    static const bool designed = QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"));
    QFont font = designed ? QFont(QStringLiteral("MS Sans Serif")) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

// The least space between the title and the radio group beside it.
constexpr int kTitleGap = 8;

// A label sizes itself to its caption, as the designer's labels do.
void AutoSize(QLabel* label)
{
    const QFontMetrics metrics(label->font());
    const int width = std::max(3, metrics.horizontalAdvance(label->text()));
    const int height = std::max(13, metrics.height());
    label->resize(width, height);
}

// A label whose text comes and goes keeps a name for the screen reader: its
// text while it has one, else what it is.
void SetLabelText(QLabel* label, const QString& text, const QString& nameWhenEmpty)
{
    label->setAccessibleName(text.isEmpty() ? nameWhenEmpty : text);
    label->setText(text);
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, QColor colour, QRect geometry)
{
    auto* button = new CaptionButton(caption, parent);
    button->setFont(DesignFont(13, true));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, colour);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, colour);
    button->setPalette(palette);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Enter on a focused button clicks it, as on the platform the window was
// designed for; Qt leaves that to default buttons of dialogs only. A held key
// does not click again, as with Space.
class EnterClicksFocusedButton final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (modifiers != Qt::NoModifier || !button || !button->isEnabled())
            return false;
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

}  // namespace

const QStringList& TForm1::DumpSizeItems()
{
    static const QStringList items{"8192",    "16384",   "32768",   "65536",   "131072", "262144",
                                   "524288",  "1048576", "2097152", "4194304", "8388608"};
    return items;
}

QString TForm1::CaptionFor(bool simulatedCart)
{
    return simulatedCart ? QStringLiteral("ZR USB FLASH Cart (simulated cart)") : QStringLiteral("ZR USB FLASH Cart");
}

TForm1::TForm1(zr::UsbPort& port, zr::RandomGenerator& random, zr::Clock& clock, DialogHost& dialogs,
               WindowOptions options, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      port_(port),
      random_(random),
      dialogs_(dialogs),
      operationEnded_(std::move(options.operationEnded))
{
    setObjectName("Form1");
    setWindowTitle(CaptionFor(false));
    setFont(DesignFont(11, false));
    BuildControls();
    BuildMenu();

    frame_ = std::make_unique<WindowFrame>(*this, clock, options.pause);
    link_ = std::make_unique<zr::CartLink>(port, *frame_);

    // Fixed size: the client area below the menu bar is the designed one.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    PlaceOnScreen(*this, QPoint(kDesignedLeft, kDesignedTop));
}

TForm1::~TForm1() = default;

void TForm1::BuildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    Label1 = new QLabel("ROM name:", client);
    Label1->move(24, 16);
    AutoSize(Label1);
    Label2 = new QLabel("Dump size:", client);
    Label2->move(24, 48);
    AutoSize(Label2);
    Label3 = new QLabel(QString(), client);
    // The title comes from the cart: shown as the characters it holds, never as markup.
    Label3->setTextFormat(Qt::PlainText);
    Label3->move(96, 16);
    SetLabelText(Label3, QString(), kNoTitleName);
    AutoSize(Label3);

    Image1 = new QLabel(client);
    Image1->setGeometry(432, 2, 75, 77);
    ShowConsolePicture(Image1);
    Image1->setAccessibleName("Picture of the game console");

    ProgressBar1 = new ColourBar(client);
    ProgressBar1->setGeometry(8, 288, 513, 24);
    ProgressBar1->setAccessibleName("Progress");

    Memo1 = new QPlainTextEdit(client);
    Memo1->setGeometry(8, 136, 513, 145);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setAccessibleName("Log");

    ComboBox1 = new QComboBox(client);
    ComboBox1->setGeometry(88, 48, 145, 21);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // What the user types is what Read gets: no completion from the items.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->addItems(DumpSizeItems());
    ComboBox1->setCurrentIndex(8);
    // A screen reader reads each box with its caption.
    Label1->setBuddy(Label3);
    Label2->setBuddy(ComboBox1);

    StatusBar1 = new QStatusBar(client);
    StatusBar1->setGeometry(0, 314, kClientWidth, 19);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setAccessibleName("Status bar");
    statusPanel0_ = new QLabel(StatusBar1);
    statusPanel0_->setObjectName("StatusPanel0");
    SetLabelText(statusPanel0_, QString(), kNoStatusName);
    statusPanel0_->setMinimumWidth(50);
    statusPanel0_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar1->addWidget(statusPanel0_, 1);

    BitBtn1 = MakeButton(client, "Detect", QColor(0x00, 0x00, 0x00), QRect(8, 88, 97, 33));
    BitBtn2 = MakeButton(client, "Read", QColor(0x00, 0x80, 0x00), QRect(112, 88, 97, 33));
    BitBtn3 = MakeButton(client, "Write", QColor(0xFF, 0x00, 0x00), QRect(216, 88, 97, 33));
    BitBtn4 = MakeButton(client, "Erase", QColor(0xFF, 0xFF, 0xFF), QRect(320, 88, 97, 33));
    BitBtn5 = MakeButton(client, "Cancel", QColor(0x80, 0x00, 0x80), QRect(424, 88, 97, 33));
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    auto* enterClicks = new EnterClicksFocusedButton(this);
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5})
        button->installEventFilter(enterClicks);

    RadioGroup1 = new RadioGroup("Operation type:", {"ROM", "SRAM"}, client);
    RadioGroup1->setGeometry(304, 8, 97, 65);
    RadioGroup1->LayoutItems();
    RadioGroup1->SetItemIndex(0);

    OpenDialog1 = new FileDialog(FileDialog::Kind::Open, dialogs_, this);
    SaveDialog1 = new FileDialog(FileDialog::Kind::Save, dialogs_, this);

    const struct {
        QWidget* widget;
        const char* name;
    } names[] = {{ProgressBar1, "ProgressBar1"}, {Memo1, "Memo1"},     {ComboBox1, "ComboBox1"},
                 {StatusBar1, "StatusBar1"},     {BitBtn1, "BitBtn1"}, {BitBtn2, "BitBtn2"},
                 {BitBtn3, "BitBtn3"},           {BitBtn4, "BitBtn4"}, {BitBtn5, "BitBtn5"},
                 {RadioGroup1, "RadioGroup1"},   {Label1, "Label1"},   {Label2, "Label2"},
                 {Label3, "Label3"},             {Image1, "Image1"}};
    for (const auto& n : names)
        n.widget->setObjectName(n.name);
    OpenDialog1->setObjectName("OpenDialog1");
    SaveDialog1->setObjectName("SaveDialog1");

    // The designed tab order: ProgressBar1, Memo1, ComboBox1, BitBtn1..5, RadioGroup1.
    QWidget* order[] = {ProgressBar1, Memo1, ComboBox1, BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5, RadioGroup1};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm1::BuildMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName("MainMenu1");
    setMenuBar(MainMenu1);
    MainMenu1->setAccessibleName("Menu bar");

    fileMenu_ = MainMenu1->addMenu("File");
    fileMenu_->setAccessibleName("File");
    File1 = fileMenu_->menuAction();
    ROM1 = fileMenu_->addAction("ROM");
    SRAM1 = fileMenu_->addAction("SRAM");
    N1 = fileMenu_->addSeparator();
    Exit1 = fileMenu_->addAction("Exit");

    editMenu_ = MainMenu1->addMenu("Edit");
    editMenu_->setAccessibleName("Edit");
    Edit1 = editMenu_->menuAction();
    Detect1 = editMenu_->addAction("Detect");
    Read1 = editMenu_->addAction("Read");
    Write1 = editMenu_->addAction("Write");
    Erase1 = editMenu_->addAction("Erase");
    Cancel1 = editMenu_->addAction("Cancel");
    Cancel1->setEnabled(false);

    About1 = MainMenu1->addAction("About");

    const struct {
        QAction* action;
        const char* name;
    } names[] = {{File1, "File1"},     {ROM1, "ROM1"},     {SRAM1, "SRAM1"},   {N1, "N1"},
                 {Exit1, "Exit1"},     {Edit1, "Edit1"},   {Detect1, "Detect1"}, {Read1, "Read1"},
                 {Write1, "Write1"},   {Erase1, "Erase1"}, {Cancel1, "Cancel1"}, {About1, "About1"}};
    for (const auto& n : names)
        n.action->setObjectName(n.name);

    connect(ROM1, &QAction::triggered, this, &TForm1::ROM1Click);
    connect(SRAM1, &QAction::triggered, this, &TForm1::SRAM1Click);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(Detect1, &QAction::triggered, this, &TForm1::Detect1Click);
    connect(Read1, &QAction::triggered, this, &TForm1::Read1Click);
    connect(Write1, &QAction::triggered, this, &TForm1::Write1Click);
    connect(Erase1, &QAction::triggered, this, &TForm1::Erase1Click);
    connect(Cancel1, &QAction::triggered, this, &TForm1::Cancel1Click);
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);
}

void TForm1::SetStatusPanelText(const QString& text)
{
    SetLabelText(statusPanel0_, text, kNoStatusName);
}

void TForm1::AddMemoLine(const QString& line)
{
    // Not appendPlainText: it merges lines into an empty first one, so a log
    // that starts with an empty line would lose it.
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    // One edit, so that a screen reader gets the new line as one piece of text.
    cursor.beginEditBlock();
    if (memoLineCount_ > 0)
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.endEditBlock();
    ++memoLineCount_;
    // The new line comes into view even when the user had scrolled back, so
    // that no report of an operation goes unseen.
    QScrollBar* scroll = Memo1->verticalScrollBar();
    scroll->setValue(scroll->maximum());
}

void TForm1::SetTitleCaption(const QString& title)
{
    // The title sizes its label, up to the room before the radio group; a
    // title too wide for it ends in an ellipsis, and a screen reader still
    // reads it whole.
    const int room = RadioGroup1->x() - kTitleGap - Label3->x();
    const QString shown = QFontMetrics(Label3->font()).elidedText(title, Qt::ElideRight, room);
    SetLabelText(Label3, shown, kNoTitleName);
    if (shown != title)
        Label3->setAccessibleName(title);
    AutoSize(Label3);
}

void TForm1::ShowException(const QString& message)
{
    // No title is set, so the box carries the executable's name as the platform's default.
    dialogs_.ShowErrorBox(this, QCoreApplication::applicationName(), message);
}

template <typename Operation>
void TForm1::RunOperation(Operation operation)
{
    ++running_;
    std::optional<zr::OperationResult> result;
    QString failure;
    bool failed = false;
    try {
        result = operation();
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failed = true;
    }
    --running_;
    // The operation has ended idle; now the box, as the message loop would show it.
    if (failed)
        ShowException(failure);
    if (result && operationEnded_)
        operationEnded_(*result);
    if (running_ == 0 && closePending_) {
        closePending_ = false;
        close();
    }
}

void TForm1::BitBtn1Click()
{
    RunOperation([this] {
        // With several carts attached, the log says which one this is.
        if (const std::string line = zr::CartInUseLine(port_); !line.empty())
            frame_->LogLine(line);
        return zr::Detect(*frame_, *link_, random_);
    });
}

void TForm1::BitBtn2Click()
{
    RunOperation([this] { return zr::Read(*frame_, *link_); });
}

void TForm1::BitBtn3Click()
{
    RunOperation([this] { return zr::Write(*frame_, *link_); });
}

void TForm1::BitBtn4Click()
{
    RunOperation([this] { return zr::Erase(*frame_, *link_); });
}

void TForm1::About1Click()
{
    dialogs_.ShowMessageBox(this, "About", "ZR USB FLASH Cart Software");
}

void TForm1::Exit1Click()
{
    close();
}

void TForm1::BitBtn5Click()
{
    frame_->RequestCancel();
}

void TForm1::ROM1Click()
{
    RadioGroup1->SetItemIndex(0);
}

void TForm1::SRAM1Click()
{
    RadioGroup1->SetItemIndex(1);
}

// The Edit items click their buttons whatever the buttons' own state: the
// item's enabled state is the only gate.
void TForm1::Detect1Click()
{
    BitBtn1Click();
}

void TForm1::Read1Click()
{
    BitBtn2Click();
}

void TForm1::Write1Click()
{
    BitBtn3Click();
}

void TForm1::Erase1Click()
{
    BitBtn4Click();
}

void TForm1::Cancel1Click()
{
    BitBtn5Click();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (running_ > 0) {
        // The operation runs on to its own end; the window closes after it.
        closePending_ = true;
        event->ignore();
        return;
    }
    event->accept();
}
