// The real boxes the window shows: what they hold and how they look.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "gui/dialog_host.h"
#include "gui_rig.h"

namespace zr::test {
namespace {

struct SeenBox {
    bool seen = false;
    QString caption;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString shownText;  // what the box's text label renders, markup stripped
};

// Opens a box through show(), then reads and closes it from inside its modal loop.
SeenBox Inspect(const std::function<void()>& show)
{
    SeenBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen.seen)
            return;
        seen.seen = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
            seen.shownText = label->textFormat() == Qt::PlainText ? label->text() : QString("<rendered as markup>");
        box->done(0);
    });
    poll.start();
    // A box nobody finds is ended by the test's own timeout.
    show();
    return seen;
}

TEST(RealBoxes, ErrorAndAboutShowTheirTextAsText)
{
    EnsureApplication();
    QtDialogHost host;
    const QString message = "'<b>12</b>' is not a valid integer value";

    const SeenBox error = Inspect([&] { host.ShowErrorBox(nullptr, "zrcart-gui", message); });
    ASSERT_TRUE(error.seen);
    EXPECT_EQ(error.caption, "zrcart-gui");
    EXPECT_EQ(error.text, message);
    EXPECT_EQ(error.format, Qt::PlainText);
    EXPECT_EQ(error.shownText, message);
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.buttons.size(), 1);

    const SeenBox about = Inspect([&] { host.ShowMessageBox(nullptr, "About", "ZR USB FLASH Cart Software"); });
    ASSERT_TRUE(about.seen);
    EXPECT_EQ(about.caption, "About");
    EXPECT_EQ(about.text, "ZR USB FLASH Cart Software");
    EXPECT_EQ(about.format, Qt::PlainText);
    EXPECT_EQ(about.icon, QMessageBox::NoIcon);
    EXPECT_EQ(about.buttons.size(), 1);
}

}  // namespace
}  // namespace zr::test
