// The window as designed: controls, captions, fonts, colours, tab order, menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include "gui/colour_bar.h"
#include "gui/pictures.h"
#include "gui/radio_group.h"
#include "gui_rig.h"

namespace zr::test {
namespace {

// Gives one text for widgets that keep it under different names. qobject_cast also accepts
// subclasses, so a CaptionButton is served by the QPushButton branch and a RadioGroup by the
// QGroupBox one.
QString CaptionOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
        return memo->toPlainText();
    // The progress bar and the status bar end here; their rows expect an empty caption.
    return QString();
}

// One control as designed. A row can leave a check out: fontPixels 0 skips the font, an empty
// textColour skips the colour, and a negative tabOrder keeps the control out of the tab order
// test.
struct ControlRow {
    const char* name;
    QWidget* widget;
    const char* kind;  // the Qt class standing in for the designer's one
    QRect geometry;    // labels: left and top; they size themselves to their text
    QString caption;
    int fontPixels;    // 0: no font of its own to check
    bool bold;
    std::optional<QColor> textColour;
    // The numbers give the order and need not be consecutive: no row has 3.
    int tabOrder;      // -1: not in the tab order
};

class WindowLayout : public ::testing::Test {
protected:
    // Must stay declared before f, which is bound to the rig's form when the members are
    // initialised in order. GoogleTest builds a new fixture for each test, so a test may change
    // the window freely.
    GuiRig rig;
    TForm1& f = *rig.form;

    // Built anew on each call, since the rows point at the widgets of this fixture's own window.
    std::vector<ControlRow> Rows()
    {
        return {
            {"Label1", f.Label1, "QLabel", {24, 16, 57, 13}, "ROM name:", 11, false, {}, -1},
            {"Label2", f.Label2, "QLabel", {24, 48, 52, 13}, "Dump size:", 11, false, {}, -1},
            {"Label3", f.Label3, "QLabel", {96, 16, 3, 13}, "", 11, false, {}, -1},
            {"Image1", f.Image1, "QLabel", {432, 2, 75, 77}, "", 0, false, {}, -1},
            {"ProgressBar1", f.ProgressBar1, "ColourBar", {8, 288, 513, 24}, "", 0, false, {}, 0},
            {"Memo1", f.Memo1, "QPlainTextEdit", {8, 136, 513, 145}, "", 11, false, {}, 1},
            {"ComboBox1", f.ComboBox1, "QComboBox", {88, 48, 145, 21}, "2097152", 11, false, {}, 2},
            {"StatusBar1", f.StatusBar1, "QStatusBar", {0, 314, 529, 19}, "", 0, false, {}, -1},
            {"BitBtn1", f.BitBtn1, "CaptionButton", {8, 88, 97, 33}, "Detect", 13, true, QColor(0, 0, 0), 4},
            {"BitBtn2", f.BitBtn2, "CaptionButton", {112, 88, 97, 33}, "Read", 13, true, QColor(0, 0x80, 0), 5},
            {"BitBtn3", f.BitBtn3, "CaptionButton", {216, 88, 97, 33}, "Write", 13, true, QColor(0xFF, 0, 0), 6},
            {"BitBtn4", f.BitBtn4, "CaptionButton", {320, 88, 97, 33}, "Erase", 13, true, QColor(0xFF, 0xFF, 0xFF), 7},
            {"BitBtn5", f.BitBtn5, "CaptionButton", {424, 88, 97, 33}, "Cancel", 13, true, QColor(0x80, 0, 0x80), 8},
            {"RadioGroup1", f.RadioGroup1, "RadioGroup", {304, 8, 97, 65}, "Operation type:", 11, false, {}, 9},
        };
    }
};

TEST_F(WindowLayout, ControlsAsDesigned)
{
    for (const ControlRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.widget, nullptr);
        EXPECT_EQ(row.widget->objectName(), row.name);
        // className() gives the exact class, where a cast would also accept a base. A plain
        // QPushButton in place of a CaptionButton fails here.
        EXPECT_STREQ(row.widget->metaObject()->className(), row.kind);
        EXPECT_EQ(row.widget->parentWidget(), ClientArea(f));
        // pos() is relative to the parent, so the designed coordinates count from the client
        // area's corner and not from the window's, which also has the menu bar.
        EXPECT_EQ(row.widget->pos(), row.geometry.topLeft());
        // Picks Label1 to Label3 by name. Image1 is a QLabel as well, but it holds a picture and
        // must keep its designed 75 by 77.
        const bool autoSized = QString(row.name).startsWith("Label");
        if (autoSized) {
            const QFontMetrics metrics(row.widget->font());
            // Label3 starts empty, where the text is 0 wide; the floor of 3 is its designed width.
            // For the others the bound is the text's width in the font actually in use.
            EXPECT_GE(row.widget->width(), std::max(3, metrics.horizontalAdvance(row.caption)));
            EXPECT_GE(row.widget->height(), 13);
        } else {
            EXPECT_EQ(row.widget->size(), row.geometry.size());
        }
        EXPECT_EQ(CaptionOf(row.widget), row.caption);
        if (row.fontPixels) {
            EXPECT_EQ(row.widget->font().pixelSize(), row.fontPixels);
            EXPECT_EQ(row.widget->font().bold(), row.bold);
            EXPECT_FALSE(row.widget->font().italic());
        }
        if (row.textColour) {
            EXPECT_EQ(row.widget->palette().color(QPalette::Active, QPalette::ButtonText), *row.textColour);
        }
        EXPECT_TRUE(row.widget->toolTip().isEmpty());
    }
}

TEST_F(WindowLayout, TabOrderAsDesigned)
{
    std::vector<std::pair<int, QWidget*>> expected;
    QSet<QWidget*> ordered;
    for (const ControlRow& row : Rows())
        if (row.tabOrder >= 0) {
            expected.emplace_back(row.tabOrder, row.widget);
            ordered.insert(row.widget);
        }
    // Keeps the test independent of the order in which the rows are written.
    std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });

    std::vector<QWidget*> seen;
    // The focus chain is a ring with no first element, so the walk begins at the control that has
    // tab order 0.
    QWidget* w = f.ProgressBar1;
    // The chain also runs through widgets that have no row, such as the combo box's line edit, and
    // these are skipped. Because it is a ring, a missing control would never end the walk; the
    // guard stops it after 200 steps, and the size check below reports the loss.
    for (int guard = 0; guard < 200 && seen.size() < expected.size(); ++guard, w = w->nextInFocusChain())
        if (ordered.contains(w) && std::find(seen.begin(), seen.end(), w) == seen.end())
            seen.push_back(w);
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(seen[i]->objectName(), expected[i].second->objectName()) << "tab stop " << i;
}

TEST_F(WindowLayout, CaptionsAreNotClipped)
{
    for (QPushButton* button : {f.BitBtn1, f.BitBtn2, f.BitBtn3, f.BitBtn4, f.BitBtn5}) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QFontMetrics metrics(button->font());
        // Leaves 8 pixels for the button's frame: a width of 97 gives the caption at most 89. The
        // height check below keeps 4 in the same way, 29 of 33.
        EXPECT_LE(metrics.horizontalAdvance(button->text()) + 8, button->width());
        EXPECT_LE(metrics.height() + 4, button->height());
    }
    for (QLabel* label : {f.Label1, f.Label2}) {
        SCOPED_TRACE(label->objectName().toStdString());
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width());
        EXPECT_LE(metrics.height(), label->height());
        // A label that grew with its text still leaves the box beside it alone.
        EXPECT_LT(label->geometry().right(), f.ComboBox1->x());
    }
    // Label3 starts empty, so this checks that the label grows when a title is set later.
    f.SetTitleCaption("ABCDEFGHIJKLMNOPQRST");
    EXPECT_LE(QFontMetrics(f.Label3->font()).horizontalAdvance(f.Label3->text()), f.Label3->width());

    // The group's caption, where the style puts it.
    QStyleOptionGroupBox option;
    // The style can compute the caption's place only from a filled option: initFrom supplies the
    // widget's rectangle, state and font metrics, while the title, the parts shown and the line
    // width have to be set by hand.
    option.initFrom(f.RadioGroup1);
    option.text = f.RadioGroup1->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    const QRect caption =
        f.RadioGroup1->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, f.RadioGroup1);
    EXPECT_LE(QFontMetrics(f.RadioGroup1->font()).horizontalAdvance(f.RadioGroup1->title()), caption.width());
    EXPECT_TRUE(f.RadioGroup1->rect().contains(caption)) << caption.x() << "," << caption.width();
    for (int i = 0; i < f.RadioGroup1->Count(); ++i) {
        QRadioButton* item = f.RadioGroup1->Button(i);
        SCOPED_TRACE(item->text().toStdString());
        // The size hint covers the round indicator and the gap beside it as well as the text, so
        // this is stricter than measuring the text alone.
        EXPECT_LE(item->sizeHint().width(), item->width());
        EXPECT_LE(item->sizeHint().height(), item->height());
        EXPECT_TRUE(f.RadioGroup1->rect().contains(item->geometry())) << "inside the group";
    }
    const QFontMetrics comboMetrics(f.ComboBox1->font());
    // 30 pixels are kept for the frame and the drop-down arrow: with the box 145 wide, an item may
    // take up to 115.
    for (const QString& item : TForm1::DumpSizeItems())
        EXPECT_LE(comboMetrics.horizontalAdvance(item) + 30, f.ComboBox1->width()) << item.toStdString();
}

TEST_F(WindowLayout, WindowIsFixedWithItsDesignedClientArea)
{
    // Showing the window and processing its events settles the layout, so the menu bar has its
    // real height before positions are compared.
    f.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.windowTitle(), "ZR USB FLASH Cart");
    EXPECT_EQ(TForm1::CaptionFor(false), "ZR USB FLASH Cart");
    EXPECT_EQ(TForm1::CaptionFor(true), "ZR USB FLASH Cart (simulated cart)");
    EXPECT_EQ(f.objectName(), "Form1");
    // 333 is also where the status bar ends: top 314 plus height 19.
    EXPECT_EQ(ClientArea(f)->size(), QSize(529, 333));
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the first row
    // below the menu bar is one more.
    EXPECT_EQ(ClientArea(f)->y(), f.MainMenu1->geometry().bottom() + 1) << "right below the menu bar";
    // Equal limits are what makes the window impossible to resize.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.size().width(), 529);
    // The menu bar's height depends on the style and the font, so it is measured here; the part
    // below it is fixed.
    EXPECT_EQ(f.size().height(), f.MainMenu1->height() + 333);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(f.pos(), QPoint(277, 203));
    EXPECT_EQ(f.font().pixelSize(), 11);
    EXPECT_FALSE(f.font().bold());
}

TEST_F(WindowLayout, ControlSettings)
{
    QStringList items;
    for (int i = 0; i < f.ComboBox1->count(); ++i)
        items << f.ComboBox1->itemText(i);
    EXPECT_EQ(items, TForm1::DumpSizeItems());
    EXPECT_EQ(items.size(), 11);
    // The entry 2097152, the same text that the ComboBox1 row expects as its caption.
    EXPECT_EQ(f.ComboBox1->currentIndex(), 8);
    EXPECT_TRUE(f.ComboBox1->isEditable());

    EXPECT_TRUE(f.Memo1->isReadOnly());
    EXPECT_EQ(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(f.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Lines wrap at the width of the box, which is why it can do without a horizontal scroll bar.
    EXPECT_EQ(f.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    EXPECT_EQ(f.ProgressBar1->minimum(), 0);
    EXPECT_EQ(f.ProgressBar1->maximum(), 100);
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_FALSE(f.ProgressBar1->isTextVisible());
    EXPECT_EQ(f.ProgressBar1->orientation(), Qt::Horizontal);
    EXPECT_FALSE(f.ProgressBar1->BarColour().has_value()) << "the platform's colour until an operation sets one";

    ASSERT_EQ(f.RadioGroup1->Count(), 2);
    EXPECT_EQ(f.RadioGroup1->Button(0)->text(), "ROM");
    EXPECT_EQ(f.RadioGroup1->Button(1)->text(), "SRAM");
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 0);
    EXPECT_TRUE(f.RadioGroup1->Button(0)->isChecked());
    EXPECT_LT(f.RadioGroup1->Button(0)->y(), f.RadioGroup1->Button(1)->y()) << "one column";

    EXPECT_TRUE(StatusPanelText(f).isEmpty());
    EXPECT_FALSE(f.StatusBar1->isSizeGripEnabled());

    // With default and autoDefault both off, QPushButton does not click on Enter by itself. The
    // Enter clicks that the keyboard test expects must then come from the window's own code.
    for (QPushButton* b : {f.BitBtn1, f.BitBtn2, f.BitBtn3, f.BitBtn4, f.BitBtn5}) {
        EXPECT_TRUE(b->icon().isNull());
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
    }
    EXPECT_EQ(f.OpenDialog1->objectName(), "OpenDialog1");
    EXPECT_EQ(f.SaveDialog1->objectName(), "SaveDialog1");
}

TEST_F(WindowLayout, MenusAsDesigned)
{
    struct MenuRow {
        QAction* action;
        const char* name;
        QString caption;
        bool enabledAtStart;
    };
    // An empty caption marks a separator, here N1; the check below demands that the two go
    // together.
    const MenuRow file[] = {{f.ROM1, "ROM1", "ROM", true},
                            {f.SRAM1, "SRAM1", "SRAM", true},
                            {f.N1, "N1", "", true},
                            {f.Exit1, "Exit1", "Exit", true}};
    // Cancel1 is the one entry that starts greyed, although the Cancel button itself starts
    // enabled.
    const MenuRow edit[] = {{f.Detect1, "Detect1", "Detect", true}, {f.Read1, "Read1", "Read", true},
                            {f.Write1, "Write1", "Write", true},    {f.Erase1, "Erase1", "Erase", true},
                            {f.Cancel1, "Cancel1", "Cancel", false}};

    const QList<QAction*> bar = f.MainMenu1->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0], f.File1);
    EXPECT_EQ(bar[1], f.Edit1);
    EXPECT_EQ(bar[2], f.About1);
    EXPECT_EQ(f.File1->text(), "File");
    EXPECT_EQ(f.Edit1->text(), "Edit");
    EXPECT_EQ(f.About1->text(), "About");
    EXPECT_EQ(f.About1->menu(), nullptr) << "a command on the bar itself";

    // The rows are taken by reference so that they stay an array and std::size can count them. A
    // failed ASSERT leaves the lambda but not the test, so the second menu is still checked.
    auto check = [](QAction* header, const auto& rows) {
        ASSERT_NE(header->menu(), nullptr);
        const QList<QAction*> actions = header->menu()->actions();
        ASSERT_EQ(static_cast<std::size_t>(actions.size()), std::size(rows));
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const MenuRow& row = rows[i];
            SCOPED_TRACE(row.name);
            EXPECT_EQ(actions[static_cast<qsizetype>(i)], row.action);
            EXPECT_EQ(row.action->objectName(), row.name);
            EXPECT_EQ(row.action->isSeparator(), row.caption.isEmpty());
            EXPECT_EQ(row.action->text(), row.caption);
            EXPECT_EQ(row.action->isEnabled(), row.enabledAtStart);
        }
    };
    check(f.File1, file);
    check(f.Edit1, edit);

    // The search is recursive, so it reaches the menu headers and their entries alike. text()
    // returns the raw caption, in which a '&' would mark a mnemonic.
    for (QAction* a : f.findChildren<QAction*>()) {
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
        EXPECT_FALSE(a->text().contains('&')) << a->text().toStdString();
        EXPECT_FALSE(a->isCheckable()) << a->text().toStdString();
    }
}

// Mean difference per channel (0..255) of two pictures of one size.
double MeanDifference(const QImage& a, const QImage& b)
{
    // Both are brought to one format, so that a difference in storage or in premultiplied alpha
    // does not count. Pixels of b are read at a's coordinates, hence the need for equal sizes; an
    // empty picture has no mean.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
                   std::abs(qAlpha(p) - qAlpha(q));
        }
    // Four channels per pixel: pictures that differ by 40 in one channel throughout and agree in
    // the others give 10.
    return sum / (4.0 * x.width() * x.height());
}

TEST(Pictures, ConsoleIsDrawnAtTheScreensPixelsAndTheIconShowsIt)
{
    // Icons and pixmaps need a running GUI application, and this test uses them before it builds a
    // rig.
    EnsureApplication();
    const QImage console = ConsolePicture();
    EXPECT_EQ(console.size(), QSize(75, 77));
    // A picture, not a blank: several colours and a good share of painted pixels.
    QSet<QRgb> colours;
    int painted = 0;
    for (int y = 0; y < console.height(); ++y)
        for (int x = 0; x < console.width(); ++x)
            if (const QRgb px = console.pixel(x, y); qAlpha(px) > 0) {
                ++painted;
                colours.insert(px);
            }
    EXPECT_GT(colours.size(), 8);
    // 75 * 77 is 5775 pixels, so more than 1925 of them must be at least partly opaque.
    EXPECT_GT(painted, console.width() * console.height() / 3);

    // At a ratio of 2 every logical pixel has four of its own, and it is the same drawing.
    const QImage sharp = ConsolePicture(2);
    EXPECT_EQ(sharp.size(), QSize(150, 154));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(75, 77));
    // Brought back to 75 by 77, the sharp picture must nearly match the plain one. Smoothing
    // changes the edges, so a small mean difference is allowed, not equality.
    EXPECT_LT(MeanDifference(sharp.scaled(75, 77, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), console), 8);

    // The icon, rendered from the theme's SVG at every size the theme gets,
    // is this console (the SVG is square: one pixel of margin on each side).
    const QIcon icon = AppIcon();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    // The drawing is 75 wide and 77 high. Placed at x = 1 it leaves one clear column on each side
    // and fills the square, as in the SVG.
    QImage framed(77, 77, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the margin columns are never drawn, so they have to
    // be cleared.
    framed.fill(Qt::transparent);
    // The temporary painter is destroyed at the end of this statement, so the drawing is complete
    // before framed is read.
    QPainter(&framed).drawImage(1, 0, console);
    const QImage rendered = icon.pixmap(QSize(256, 256)).toImage().scaled(77, 77, Qt::IgnoreAspectRatio,
                                                                         Qt::SmoothTransformation);
    EXPECT_LT(MeanDifference(rendered, framed), 12) << "the SVG and the drawn picture differ";

    GuiRig rig;
    // The label's picture must be drawn for the label's own pixel ratio, not drawn at 1 and
    // stretched. Here equality is exact, once both are in the same format.
    EXPECT_EQ(rig.form->Image1->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              ConsolePicture(rig.form->Image1->devicePixelRatioF()).convertToFormat(QImage::Format_ARGB32));
}

}  // namespace
}  // namespace zr::test
