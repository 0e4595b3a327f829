#pragma once
// The company list as the program shows it, driven as a user would, for the benchmarks that
// time a refill from the click on "Ara-Enter" until the list is painted.
#include "companies/companyprofile.h"
#include "directory/directorylist.h"
#include "store/connection.h"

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
