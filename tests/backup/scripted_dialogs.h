/*
 * Stands in for the dialogs of the backup code: a test queues the replies beforehand, the
 * overrides take them in order and record what was asked, and the test compares the records
 * afterwards. An empty queue answers as a user who declines would, with No for a question and an
 * empty string for a folder or file.
 */
#pragma once
// Answers the backup program's message boxes and choices from a script and records them.

#include "dialogs.h"
#include "texts.h"

#include <QList>
#include <QQueue>

struct ScriptedDialogs : backup::Dialogs {
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        bool question;
    };
    QList<Shown> shown;
    QQueue<QMessageBox::StandardButton> answers;
    QQueue<QString> folders;
    QQueue<QString> files;
    QStringList folderTitles;
    QStringList fileFilters;

    // The destructor installs nullptr and does not bring back an earlier object, so two of these
    // should not overlap in lifetime.
    ScriptedDialogs() { install(this); }
    ~ScriptedDialogs() override { install(nullptr); }

    static QString titled(const QString& t) { return t.isEmpty() ? backup::texts::ProgramTitle : t; }

    void message(QWidget*, QMessageBox::Icon icon, const QString& title, const QString& text) override
    {
        shown.append({icon, titled(title), text, false});
    }
    QMessageBox::StandardButton question(QWidget*, QMessageBox::Icon icon, const QString& title,
                                         const QString& text) override
    {
        shown.append({icon, titled(title), text, true});
        return answers.isEmpty() ? QMessageBox::No : answers.dequeue();
    }
    QString chooseFolder(QWidget*, const QString& title) override
    {
        folderTitles << title;
        return folders.isEmpty() ? QString() : folders.dequeue();
    }
    QString chooseFile(QWidget*, const QString&, const QString& filter) override
    {
        fileFilters << filter;
        return files.isEmpty() ? QString() : files.dequeue();
    }
};
