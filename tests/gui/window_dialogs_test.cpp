// The real boxes the window shows: what they hold and how they look.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "gui/dialog_host.h"
#include "gui_rig.h"
#include "support/temp_dir.h"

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

struct SeenFileDialog {
    bool seen = false;
    std::string folder;
    std::string presetNames;  // joined by '|'
    bool asksBeforeReplacing = false;
};

// Opens a file dialog through show(), notes where it opened, and confirms
// answer (a full path) or cancels it when answer is empty.
SeenFileDialog InspectFileDialog(const std::function<std::optional<QString>()>& show, const QString& answer,
                                 std::optional<QString>* chosen)
{
    SeenFileDialog seen;
    int tries = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!seen.seen) {
            seen.seen = true;
            seen.folder = dialog->directory().absolutePath().toStdString();
            seen.presetNames = dialog->selectedFiles().join('|').toStdString();
            seen.asksBeforeReplacing = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            if (answer.isEmpty()) {
                dialog->reject();
                return;
            }
        }
        // The dialog's model reads the folder in the background and may put
        // its preset name back after the first look (Qt 6.8): confirm once the
        // dialog holds the answer, or after a second of trying, whatever it holds.
        dialog->selectFile(answer);
        if (dialog->selectedFiles().value(0) == answer || ++tries > 100)
            QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start();
    *chosen = show();
    return seen;
}

// Each dialog opens where the last one was confirmed, as the platform's do;
// a cancelled one moves nothing.
TEST(RealFileDialogs, OpenInTheFolderLastConfirmed)
{
    EnsureApplication();
    TempDir first, second;
    const QString firstFolder = QDir(QString::fromStdString(first.Path().string())).canonicalPath();
    const QString secondFolder = QDir(QString::fromStdString(second.Path().string())).canonicalPath();
    const std::string firstDir = firstFolder.toStdString(), secondDir = secondFolder.toStdString();
    QtDialogHost host;
    std::optional<QString> chosen;

    const SeenFileDialog save1 = InspectFileDialog(
        [&] { return host.ExecuteSaveDialog(nullptr, "ZR DEMO CART.zr"); }, firstFolder + "/one.zr", &chosen);
    ASSERT_TRUE(save1.seen);
    EXPECT_TRUE(save1.asksBeforeReplacing);
    EXPECT_EQ(chosen, firstFolder + "/one.zr");

    // The next save offers its own preset name, in the folder of the last one.
    const SeenFileDialog save2 = InspectFileDialog(
        [&] { return host.ExecuteSaveDialog(nullptr, "ZR DEMO CART.ram"); }, QString(), &chosen);
    ASSERT_TRUE(save2.seen);
    EXPECT_EQ(save2.folder, firstDir);
    EXPECT_EQ(save2.presetNames, firstDir + "/ZR DEMO CART.ram");
    EXPECT_FALSE(chosen.has_value());

    // The open dialog with no name yet shares that folder; choosing elsewhere moves both.
    const SeenFileDialog open1 = InspectFileDialog([&] { return host.ExecuteOpenDialog(nullptr, QString()); },
                                                   QString(), &chosen);
    ASSERT_TRUE(open1.seen);
    EXPECT_EQ(open1.folder, firstDir);
    const SeenFileDialog save3 = InspectFileDialog(
        [&] { return host.ExecuteSaveDialog(nullptr, "x.zr"); }, secondFolder + "/two.zr", &chosen);
    ASSERT_TRUE(save3.seen);
    EXPECT_EQ(save3.folder, firstDir);
    const SeenFileDialog save4 =
        InspectFileDialog([&] { return host.ExecuteSaveDialog(nullptr, "y.zr"); }, QString(), &chosen);
    EXPECT_EQ(save4.folder, secondDir);

    // A preset name that holds its own folder keeps it.
    const SeenFileDialog open2 = InspectFileDialog(
        [&] { return host.ExecuteOpenDialog(nullptr, firstFolder + "/one.zr"); }, QString(), &chosen);
    EXPECT_EQ(open2.folder, firstDir);
}

}  // namespace
}  // namespace zr::test
