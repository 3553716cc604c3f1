/*
 * Runs Qt's modal file dialogs and message boxes for the window. Open and save share one
 * remembered folder: StartPath builds the next dialog's starting point from it, and Remember
 * updates it after a choice. A cancelled dialog yields nullopt.
 */
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "gui/dialog_host.h"

QString QtDialogHost::StartPath(const QString& fileName) const
{
    if (lastFolder_.isEmpty() || (!fileName.isEmpty() && QFileInfo(fileName).isAbsolute()))
        return fileName;
    // After a choice of /roms/a.bin, the name b.bin starts at /roms/b.bin and an empty name at
    // /roms itself.
    return fileName.isEmpty() ? lastFolder_ : QDir(lastFolder_).filePath(fileName);
}

std::optional<QString> QtDialogHost::Remember(const QString& chosen)
{
    // Qt returns an empty string on cancel; the folder of the last real choice then stays.
    if (chosen.isEmpty())
        return std::nullopt;
    lastFolder_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

std::optional<QString> QtDialogHost::ExecuteSaveDialog(QWidget* owner, const QString& fileName)
{
    // QFileDialog asks before replacing an existing file unless told not to.
    return Remember(QFileDialog::getSaveFileName(owner, QString(), StartPath(fileName)));
}

std::optional<QString> QtDialogHost::ExecuteOpenDialog(QWidget* owner, const QString& fileName)
{
    return Remember(QFileDialog::getOpenFileName(owner, QString(), StartPath(fileName)));
}

void QtDialogHost::ShowErrorBox(QWidget* owner, const QString& caption, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, caption, message, QMessageBox::Ok, owner);
    // The message may quote what the user typed: text, not markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtDialogHost::ShowMessageBox(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
