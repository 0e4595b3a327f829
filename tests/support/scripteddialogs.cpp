/*
 * Stands in for the program's dialogs without opening a window: each call notes what it was given,
 * as far as the tests look at it, and returns at once with the next scripted answer. Answers must
 * be queued before the code under test asks, in the order it will ask. Two queues are shared:
 * files serves the open and save choosers, texts serves the text prompt and the text chooser.
 */
#include "support/scripteddialogs.h"

namespace testsupport {

QStringList ScriptedDialogs::shownTexts() const
{
    QStringList out;
    for (const auto& m : shown)
        out << m.text;
    return out;
}

void ScriptedDialogs::message(QWidget*, common::Icon icon, const QString& title, const QString& text)
{
    shown.append({icon, title, text, false});
}

// Recorded as a question even when the queue is empty, so a test can tell an unexpected question
// from none at all.
bool ScriptedDialogs::askYesNo(QWidget*, common::Icon icon, const QString& title, const QString& text)
{
    shown.append({icon, title, text, true});
    return yesNo.isEmpty() ? false : yesNo.dequeue();
}

// Titles and filters are also appended by saveFile, start names are not; once a save chooser has
// been shown, equal indexes in these lists no longer mean the same call.
QString ScriptedDialogs::openFile(QWidget*, const QString& title, const QString& startName, const QString& filter)
{
    fileDialogTitles << title;
    fileDialogFilters << filter;
    fileDialogStartNames << startName;
    return files.isEmpty() ? QString() : files.dequeue();
}

QString ScriptedDialogs::chooseFolder(QWidget*, const QString& title, const QString& startFolder)
{
    folderDialogTitles << title;
    folderDialogStartFolders << startFolder;
    return folders.isEmpty() ? QString() : folders.dequeue();
}

// A queued nullopt cancels one particular call while later answers stay in line. The initial
// colour is not recorded.
std::optional<QColor> ScriptedDialogs::chooseColor(QWidget*, const QColor&)
{
    return colors.isEmpty() ? std::nullopt : colors.dequeue();
}

std::optional<QString> ScriptedDialogs::askText(QWidget*, const QString&, const QString&, const QString&)
{
    return texts.isEmpty() ? std::nullopt : texts.dequeue();
}

QString ScriptedDialogs::saveFile(QWidget*, const QString& title, const QString& startPath, const QString& filter)
{
    fileDialogTitles << title;
    fileDialogFilters << filter;
    saveDialogStartPaths << startPath;
    return files.isEmpty() ? QString() : files.dequeue();
}

// The answer is not checked against the offered items, so a test can return a text that is not in
// the list.
std::optional<QString> ScriptedDialogs::chooseText(QWidget*, const QString&, const QString&, const QStringList& items,
                                                   const QString&, bool)
{
    offeredTexts << items;
    return texts.isEmpty() ? std::nullopt : texts.dequeue();
}

// The queued index is returned as it is, without a check against the number of buttons; -1 stands
// for a dialog closed without a choice.
int ScriptedDialogs::askChoice(QWidget*, common::Icon icon, const QString& title, const QString& text,
                               const QStringList& buttons)
{
    shown.append({icon, title, text, true});
    offeredChoices << buttons;
    return choices.isEmpty() ? -1 : choices.dequeue();
}

} // namespace testsupport
