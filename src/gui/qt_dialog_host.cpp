#include <QFileDialog>
#include <QMessageBox>

#include "gui/dialog_host.h"

std::optional<QString> QtDialogHost::ExecuteSaveDialog(QWidget* owner, const QString& fileName)
{
    // QFileDialog asks before replacing an existing file unless told not to.
    const QString chosen = QFileDialog::getSaveFileName(owner, QString(), fileName);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

std::optional<QString> QtDialogHost::ExecuteOpenDialog(QWidget* owner, const QString& fileName)
{
    const QString chosen = QFileDialog::getOpenFileName(owner, QString(), fileName);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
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
