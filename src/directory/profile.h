#pragma once
// A directory described by data: the company and the person directories are the same
// machine with two of these.
#include <QList>
#include <QString>
#include <QStringList>

namespace directory {

struct RecordWindowTexts {
    QString objectName; // Form2 / Form7 ...
    QString caption;
    QString title;
    QString mainButton; // empty for the details window
    QStringList labels; // the seventeen field labels, record order
};

struct CategoryWindowTexts {
    QString objectName;
    QString caption;
    QString title;
    QString label;
    QString countPrefix;
    QString emptyName;
    QString deleteSuffix;
};

struct DirectoryProfile {
    QString table;         // KAYITLAR / KISILER
    QString categoryTable; // KATEGORI / KKATEGORI
    QStringList headers;   // the seventeen list headers

    // The list window.
    QString listName; // what a screen reader calls the list
    QString searchLabel;
    QString countPrefix;
    QList<int> sortableColumns; // list columns from 1
    bool filterRefillsAtOnce = true;
    bool filterLoadErrorsCaught = true; // the company chooser stops quietly at an error
    QString exportFileName;

    // Record windows.
    RecordWindowTexts add;
    RecordWindowTexts edit;
    RecordWindowTexts details;
    QString noCategoryMessage; // add without a category
    QString emptyNameMessage;  // empty: a record without a name is accepted
    QString addQuestion;
    QString updatedMessage;
    bool addChooserErrorsCaught = true;
    bool editSeesKeysFirst = false; // double quote filter and Enter as Tab in the edit window
    bool mailConsent = false;       // the records keep an e-mail consent (companies)

    // Commands on an empty list, and the delete question.
    QString noneTitle; // "FİRMA YOK"
    QString editEmpty;
    QString deleteEmpty;
    QString detailsEmpty;
    QString deleteSuffix; // " FİRMASI SİLİNSİN Mİ?"

    // A save or delete that finds the row gone, or changed since it was listed.
    QString editGone;
    QString editChanged;       // followed by the fields as they are now
    QString overwriteQuestion; // after editChanged: keep what was typed?
    QString deleteGone;
    QString deleteChanged;

    CategoryWindowTexts categories;
};

} // namespace directory
