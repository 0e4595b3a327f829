#pragma once
// Test double of the Dialogs facade of both programs: records every message and answers
// from queues.
#include "common/dialogs.h"
// The directory program's tests name the facade by its older ui:: names.

#include <QList>
#include <QQueue>
#include <QStringList>

namespace testsupport {

struct ShownMessage {
    common::Icon icon;
    QString title; // as passed; empty means the program's own title
    QString text;
    bool question = false;
};

class ScriptedDialogs final : public common::Dialogs {
public:
    ScriptedDialogs() { common::Dialogs::install(this); }
    ~ScriptedDialogs() override { common::Dialogs::install(nullptr); }

    // Answers, used in order; an empty queue answers No / cancel.
    QQueue<bool> yesNo;
    QQueue<QString> files;
    QQueue<QString> folders;
    QQueue<std::optional<QColor>> colors;
    QQueue<std::optional<QString>> texts; // askText and chooseText
    QQueue<int> choices;                  // askChoice: the button's index

    QList<ShownMessage> shown;
    QStringList fileDialogTitles;
    QStringList folderDialogTitles;
    QStringList folderDialogStartFolders;
    QStringList fileDialogFilters;
    QStringList fileDialogStartNames;
    QStringList saveDialogStartPaths;  // save choosers answer from files too
    QList<QStringList> offeredTexts;   // the items of each chooseText
    QList<QStringList> offeredChoices; // the buttons of each askChoice

    // Texts of every message and question, in order.
    QStringList shownTexts() const;
    const ShownMessage& last() const { return shown.constLast(); }
    void clear() { shown.clear(); }

    void message(QWidget*, common::Icon icon, const QString& title, const QString& text) override;
    bool askYesNo(QWidget*, common::Icon icon, const QString& title, const QString& text) override;
    QString openFile(QWidget*, const QString& title, const QString& startName, const QString& filter) override;
    QString chooseFolder(QWidget*, const QString& title, const QString& startFolder) override;
    std::optional<QColor> chooseColor(QWidget*, const QColor& initial) override;
    std::optional<QString> askText(QWidget*, const QString& title, const QString& label,
                                   const QString& initial) override;
    QString saveFile(QWidget*, const QString& title, const QString& startPath, const QString& filter) override;
    std::optional<QString> chooseText(QWidget*, const QString& title, const QString& label, const QStringList& items,
                                      const QString& initial, bool editable) override;
    int askChoice(QWidget*, common::Icon icon, const QString& title, const QString& text,
                  const QStringList& choices) override;
};

} // namespace testsupport
