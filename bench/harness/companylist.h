#pragma once
// The company list as the program shows it, driven as a user would, for the benchmarks that
// time a refill from the click on "Ara-Enter" until the list is painted.
#include "companies/companyprofile.h"
#include "directory/directorylist.h"
#include "store/connection.h"
#include "store/schema.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

namespace harness {

class CompanyListWindow {
public:
    CompanyListWindow() : m_list(companies::CompanyProfile(), &m_window)
    {
        auto* layout = new QVBoxLayout(&m_window);
        layout->addWidget(m_list.view());
        layout->addWidget(m_list.searchBox());
        layout->addWidget(m_list.searchButton());
        layout->addWidget(m_list.categoryBox());
        m_window.resize(1280, 800);
        m_window.show();
        QApplication::processEvents();
    }

    directory::DirectoryList& list() { return m_list; }

    // Types the text, clicks "Ara-Enter" and returns once the list is painted; a read off the
    // user-interface thread is waited for.
    void search(const QString& text)
    {
        m_list.searchBox()->setText(text);
        QSignalSpy filled(&m_list, &directory::DirectoryList::filled);
        m_list.searchButton()->click();
        waitPainted(filled);
    }

    // What the main window does when it opens: fill the filter, which fills the list.
    void openLikeTheMainWindow()
    {
        QSignalSpy filled(&m_list, &directory::DirectoryList::filled);
        m_list.KATEGORIYukle();
        waitPainted(filled);
    }

private:
    void waitPainted(QSignalSpy& filled)
    {
        while (filled.isEmpty())
            filled.wait(10000);
        m_list.view()->viewport()->repaint();
    }

    QWidget m_window;
    directory::DirectoryList m_list;
};

// The list's search as the sqlite3 shell runs it: a LIKE scan over the seventeen columns, in
// name order, printing the rows.
inline QString LikeSearchQuery(const QString& text)
{
    QStringList terms;
    for (const QString& c : store::RecordColumns())
        terms << QStringLiteral("%1 LIKE '%%2%'").arg(c, text);
    return QStringLiteral("select kodu, %1 from KAYITLAR where %2 order by firma_adi;")
        .arg(store::RecordColumns().join(QStringLiteral(", ")), terms.join(QStringLiteral(" OR ")));
}

// A write of another program or desk to the companies, undone at once: the next refill reads
// the table again, and the data stay as they were.
inline void TouchCompanies(store::Connection& db)
{
    for (const char* sql : {"update KAYITLAR set ulke = ulke || '~' where kodu = (select min(kodu) from KAYITLAR)",
                            "update KAYITLAR set ulke = substr(ulke, 1, length(ulke) - 1) "
                            "where kodu = (select min(kodu) from KAYITLAR)"})
        db.execute(QString::fromLatin1(sql));
}

} // namespace harness
