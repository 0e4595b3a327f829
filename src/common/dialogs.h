#pragma once
// Every message box, question and chooser of both programs goes through this facade,
// so tests can answer them without a real dialog ever blocking.
#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace common {

enum class Icon { None, Information, Warning, Error, Question };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message box with one OK button. An empty title means the program's own title.
    virtual void message(QWidget* parent, Icon icon, const QString& title, const QString& text) = 0;
    // A Yes/No question; true only for Yes.
    virtual bool askYesNo(QWidget* parent, Icon icon, const QString& title, const QString& text) = 0;
    // Open-file choice; empty text on cancel. filter uses Qt's "Desc (*.ext)" form. The
    // choosers open in startName / startFolder when given, else in the last folder chosen
    // (else the home folder), and list the removable drives beside the usual places.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& startName, const QString& filter)
        = 0;
    // Folder choice; empty text on cancel.
    virtual QString chooseFolder(QWidget* parent, const QString& title, const QString& startFolder) = 0;
    // Colour choice; nothing on cancel.
    virtual std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial) = 0;
    // One line of text; nothing on cancel.
    virtual std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label,
                                           const QString& initial)
        = 0;
    // Save-file choice, offering startPath (folder and name); empty text on cancel. The caller
    // asks before a file is replaced, so the chooser itself does not.
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& startPath, const QString& filter);
    // One of items, or (editable) a text typed anew; nothing on cancel.
    virtual std::optional<QString> chooseText(QWidget* parent, const QString& title, const QString& label,
                                              const QStringList& items, const QString& initial, bool editable);
    // A message with one button per choice; the index of the one pressed, -1 when closed. The
    // last choice is the default and Escape's: make it the cancel.
    virtual int askChoice(QWidget* parent, Icon icon, const QString& title, const QString& text,
                          const QStringList& choices);

    // The installed facade (the Qt one unless a test installed another).
    static Dialogs& get();
    // Installs a facade; nullptr puts the Qt one back. The caller keeps ownership.
    static void install(Dialogs* dialogs);
    // The title used when a message has none of its own.
    static QString programTitle();
    static void setProgramTitle(const QString& title);
};

// Shorthands for the common cases.
inline void Message(QWidget* parent, Icon icon, const QString& title, const QString& text)
{
    Dialogs::get().message(parent, icon, title, text);
}
inline bool AskYesNo(QWidget* parent, Icon icon, const QString& title, const QString& text)
{
    return Dialogs::get().askYesNo(parent, icon, title, text);
}

// The mount folders below the given roots (removable drives, as the desktop mounts them).
QStringList RemovableDriveFolders(const QStringList& roots);
// /media/USER and /run/media/USER of the running user.
QStringList RemovableDriveRoots();
// Where a chooser opens that is given no folder: the last folder chosen (in this run or an
// earlier one, kept in the user's configuration folder), else home.
QString ChooserStartFolder();

// The programs' icon, for every window of both programs.
QIcon ProgramIcon();

} // namespace common
