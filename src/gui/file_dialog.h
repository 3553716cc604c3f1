#pragma once

#include <QObject>
#include <QString>

class DialogHost;
class QWidget;

// OpenDialog1 and SaveDialog1: a file name that is kept between runs and a
// modal Execute that goes through the dialog host.
class FileDialog : public QObject {
    Q_OBJECT
public:
    enum class Kind { Open, Save };

    FileDialog(Kind kind, DialogHost& host, QWidget* owner);

    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }

    // True when the user chose a file; FileName() then holds its full path.
    bool Execute();

private:
    Kind kind_;
    DialogHost& host_;
    QWidget* owner_;
    QString fileName_;
};
