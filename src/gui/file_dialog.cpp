/*
 * Runs an open or save dialog through the host, offering the name held so far and keeping the one
 * chosen.
 */
#include "gui/file_dialog.h"

#include <QWidget>

#include "gui/dialog_host.h"

FileDialog::FileDialog(Kind kind, DialogHost& host, QWidget* owner)
    : QObject(owner), kind_(kind), host_(host), owner_(owner)
{
}

bool FileDialog::Execute()
{
    const auto chosen = kind_ == Kind::Save ? host_.ExecuteSaveDialog(owner_, fileName_)
                                            : host_.ExecuteOpenDialog(owner_, fileName_);
    // Cancelling leaves the earlier name in place.
    if (!chosen)
        return false;
    fileName_ = *chosen;
    return true;
}
