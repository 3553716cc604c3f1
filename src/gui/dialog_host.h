#pragma once

#include <optional>

#include <QString>

class QWidget;

// Every modal box and file dialog of the window goes through one host, so that
// tests can answer them and an unanswered box cannot hang a run.
class DialogHost {
public:
    virtual ~DialogHost() = default;

    // The chosen full path, or nullopt when the dialog was cancelled. The save
    // dialog asks before it replaces an existing file.
    virtual std::optional<QString> ExecuteSaveDialog(QWidget* owner, const QString& fileName) = 0;
    virtual std::optional<QString> ExecuteOpenDialog(QWidget* owner, const QString& fileName) = 0;

    // The error box: error icon, the message, the caption, one OK button.
    virtual void ShowErrorBox(QWidget* owner, const QString& caption, const QString& message) = 0;
    // A plain box with one OK button and no icon (About).
    virtual void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text) = 0;
};

// The real dialogs and message boxes. Like the platform's own dialogs, a
// dialog opens in the folder the last one was confirmed in (the preset name,
// when it has no folder of its own, is placed there).
class QtDialogHost final : public DialogHost {
public:
    std::optional<QString> ExecuteSaveDialog(QWidget* owner, const QString& fileName) override;
    std::optional<QString> ExecuteOpenDialog(QWidget* owner, const QString& fileName) override;
    void ShowErrorBox(QWidget* owner, const QString& caption, const QString& message) override;
    void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text) override;

private:
    QString StartPath(const QString& fileName) const;
    std::optional<QString> Remember(const QString& chosen);

    QString lastFolder_;
};
