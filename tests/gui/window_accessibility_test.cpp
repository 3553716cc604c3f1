// The window as a screen reader sees it, through Qt's accessibility interfaces:
// names, ties of labels to their boxes, values, and the events of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QSet>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "gui/colour_bar.h"
#include "gui/radio_group.h"
#include "gui/window_frame.h"
#include "gui_rig.h"

namespace zr::test {
namespace {

// What a screen reader would have been told: the events the window sent, as plain values.
struct Heard {
    QAccessible::Event type;
    QObject* object;
    QString text;    // TextInserted: the inserted text
    QVariant value;  // ValueChanged
};
std::vector<Heard> heard;

void Record(QAccessibleEvent* event)
{
    Heard h{event->type(), event->object(), {}, {}};
    if (event->type() == QAccessible::TextInserted)
        h.text = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
    if (event->type() == QAccessible::ValueChanged)
        h.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
    heard.push_back(h);
}

// Accessibility is on as when a screen reader is running; the events come here
// instead of going to the platform.
class WindowAccessibility : public ::testing::Test {
protected:
    WindowAccessibility()
    {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        QAccessible::installUpdateHandler(Record);
        f.show();
        QCoreApplication::processEvents();
        heard.clear();
    }
    ~WindowAccessibility() override
    {
        QAccessible::installUpdateHandler(nullptr);
        heard.clear();
    }

    static QAccessibleInterface* A(QObject* o)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
        EXPECT_NE(iface, nullptr) << o->objectName().toStdString();
        return iface;
    }
    static QString Name(QObject* o) { return A(o)->text(QAccessible::Name); }
    QLabel* StatusPanel() { return f.StatusBar1->findChild<QLabel*>("StatusPanel0"); }

    std::vector<QString> InsertedInto(QObject* o) const
    {
        std::vector<QString> texts;
        for (const Heard& h : heard)
            if (h.type == QAccessible::TextInserted && h.object == o)
                texts.push_back(h.text);
        return texts;
    }

    GuiRig rig;
    TForm1& f = *rig.form;
};

TEST_F(WindowAccessibility, EveryControlHasItsNameAndRole)
{
    struct Row {
        QObject* control;
        QAccessible::Role role;
        QString name;
    };
    const Row rows[] = {
        {f.Memo1, QAccessible::EditableText, "Log"},
        {f.ProgressBar1, QAccessible::ProgressBar, "Progress"},
        {f.StatusBar1, QAccessible::StatusBar, "Status bar"},
        {StatusPanel(), QAccessible::StaticText, "Status"},
        {f.Image1, QAccessible::Graphic, "Picture of the game console"},
        {f.MainMenu1, QAccessible::MenuBar, "Menu bar"},
        {f.Label1, QAccessible::StaticText, "ROM name:"},
        {f.Label2, QAccessible::StaticText, "Dump size:"},
        {f.Label3, QAccessible::StaticText, TForm1::kNoTitleName},
        {f.BitBtn1, QAccessible::Button, "Detect"},
        {f.BitBtn2, QAccessible::Button, "Read"},
        {f.BitBtn3, QAccessible::Button, "Write"},
        {f.BitBtn4, QAccessible::Button, "Erase"},
        {f.BitBtn5, QAccessible::Button, "Cancel"},
        {f.RadioGroup1, QAccessible::Grouping, "Operation type:"},
        {f.RadioGroup1->Button(0), QAccessible::RadioButton, "ROM"},
        {f.RadioGroup1->Button(1), QAccessible::RadioButton, "SRAM"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.control->objectName().toStdString() + " " + r.name.toStdString());
        QAccessibleInterface* iface = A(r.control);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), r.role);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), r.name.toStdString());
    }
}

// Whatever is added to the window later is caught here too: no control a
// screen reader stops at is left without a name.
TEST_F(WindowAccessibility, NoNamelessControlInTheTree)
{
    // Containers, and the parts Qt puts inside a control (a screen reader names those by the control).
    const QSet<QAccessible::Role> unnamed = {QAccessible::Client, QAccessible::Window, QAccessible::Separator};
    const QSet<QAccessible::Role> closed = {QAccessible::ScrollBar, QAccessible::ComboBox, QAccessible::EditableText};
    QStringList nameless;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* iface, int depth) {
        ASSERT_LT(depth, 20);
        const QAccessible::Role role = iface->role();
        if (!unnamed.contains(role) && iface->text(QAccessible::Name).isEmpty())
            nameless << QStringLiteral("%1 (role 0x%2)")
                            .arg(iface->object() ? iface->object()->objectName() : QString("?"))
                            .arg(int(role), 0, 16);
        if (closed.contains(role))
            return;
        for (int i = 0; i < iface->childCount(); ++i)
            if (QAccessibleInterface* child = iface->child(i))
                walk(child, depth + 1);
    };
    walk(A(&f), 0);
    EXPECT_TRUE(nameless.isEmpty()) << nameless.join(", ").toStdString();
}

TEST_F(WindowAccessibility, BoxesAreTiedToTheirCaptions)
{
    struct Tie {
        QObject* caption;
        QObject* box;
    };
    for (const Tie& t : {Tie{f.Label2, f.ComboBox1}, Tie{f.Label1, f.Label3}}) {
        SCOPED_TRACE(t.caption->objectName().toStdString());
        const auto labels = A(t.box)->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->object(), t.caption);
        const auto labelled = A(t.caption)->relations(QAccessible::Labelled);
        ASSERT_EQ(labelled.size(), 1);
        EXPECT_EQ(labelled.front().first->object(), t.box);
    }
    // The size box is read with its caption and its value, typed text included.
    // Qt names it by its caption on Windows; on Linux the name is the value
    // and the caption comes through the tie above.
    f.ComboBox1->setEditText("12345");
    EXPECT_EQ(A(f.ComboBox1)->role(), QAccessible::ComboBox);
    EXPECT_EQ(A(f.ComboBox1)->text(QAccessible::Value).toStdString(), "12345");
#ifdef Q_OS_UNIX
    EXPECT_EQ(Name(f.ComboBox1).toStdString(), "12345");
#else
    EXPECT_EQ(Name(f.ComboBox1).toStdString(), "Dump size:");
#endif
}

TEST_F(WindowAccessibility, TitleAndStatusAreReadAsShown)
{
    f.BitBtn1->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(Name(f.Label3).trimmed().toStdString(), "ZR DEMO CART");
    EXPECT_EQ(Name(f.Label3).toStdString(), f.Label3->text().toStdString());

    // The panel is read as it shows the byte count, and by what it is when empty.
    f.Frame().SetStatusText("4096 bytes");
    f.Frame().Flush();
    EXPECT_EQ(Name(StatusPanel()).toStdString(), "4096 bytes");
    f.Frame().SetStatusText("");
    f.Frame().Flush();
    EXPECT_EQ(Name(StatusPanel()).toStdString(), "Status");
}

TEST_F(WindowAccessibility, ProgressValueIsExposedAndAnnounced)
{
    f.Frame().SetProgressPosition(42);
    f.Frame().Flush();
    QAccessibleValueInterface* value = A(f.ProgressBar1)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 42);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    const auto changed = std::find_if(heard.begin(), heard.end(), [&](const Heard& h) {
        return h.type == QAccessible::ValueChanged && h.object == f.ProgressBar1;
    });
    ASSERT_NE(changed, heard.end());
    EXPECT_EQ(changed->value.toInt(), 42);
}

// Each new log line reaches the screen reader as one insertion holding the
// line's text, and the log's text is readable as a whole.
TEST_F(WindowAccessibility, EachLogLineIsAnnouncedAsText)
{
    f.BitBtn1->click();
    f.BitBtn1->click();
    QCoreApplication::processEvents();
    const QStringList lines = MemoLines(f);
    ASSERT_EQ(lines.size(), 4);
    const std::vector<QString> inserted = InsertedInto(f.Memo1);
    ASSERT_EQ(inserted.size(), std::size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString text = inserted[std::size_t(i)];
        // Every line after the first starts a new paragraph.
        if (i > 0) {
            ASSERT_FALSE(text.isEmpty());
            EXPECT_EQ(text.front(), QChar::ParagraphSeparator);
            text.remove(0, 1);
        }
        EXPECT_EQ(text.toStdString(), lines[i].toStdString());
    }
    QAccessibleTextInterface* text = A(f.Memo1)->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), lines.join('\n').toStdString());
    EXPECT_TRUE(A(f.Memo1)->state().readOnly);
}

}  // namespace
}  // namespace zr::test
