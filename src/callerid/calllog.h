#pragma once
// The call log: reading ARAMALAR newest first, and the window Form15 that lists it.
#include "ui/autofit.h"
#include "ui/fixeddialog.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace directory {
class DirectoryList;
}

namespace callerid {

// The columns of the call log, as the window lists them.
namespace logcolumn {
inline constexpr int Tarih = 0, Numara = 1, Durum = 2, Yon = 3, FirmaAdi = 4, Cep1 = 5, Is1 = 6, Is2 = 7, Cep2 = 8,
                     Faks1 = 9, Faks2 = 10, Sure = 11, Dahili = 12, Kaynak = 13, Hat = 14;
}
inline constexpr int kCallLogColumns = 15;

// One logged row: its cells as listed (a missed call's state "CEVAPSIZ", older rows' too),
// and where it leads.
struct CallLogRow {
    std::array<QString, kCallLogColumns> cells;
    qint64 firmaKodu = 0;
    qint64 kisiKodu = 0;
    bool missed = false;
    bool outgoing = false;
    QString cagri; // the call's id; rows of one call share it (empty in older rows)
    const QString& operator[](int column) const { return cells[size_t(column)]; }
};

// The calls among rows that rang out unanswered at or after since (a call with several rows
// counts once); all of them with an invalid since.
int MissedCalls(const QList<CallLogRow>& rows, const QDateTime& since);
// When the call log window was last opened on this desk (invalid: never).
QDateTime CallLogLastOpened();

// The moment a tarih text "dd.MM.yyyy HH:mm:ss" denotes, as yyyyMMddHHmmss; nothing when it is
// not a readable moment.
std::optional<qint64> CallMomentKey(const QString& tarih);
// The day in the first ten characters of a tarih text, nothing when they are not a date.
std::optional<QDate> CallDay(const QString& tarih);

// Every row of ARAMALAR, newest first by the moment of the call (the later logged first
// within one second); rows whose tarih is not a readable moment follow in stored order.
// With missedOnly, only the incoming calls marked missed (what the missed count needs).
// Throws store::DbError.
QList<CallLogRow> ReadCallLog(bool missedOnly = false);

class CallLogModel final : public QAbstractTableModel, public ui::CellTextSource {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setRows(QList<CallLogRow> rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    int textRowCount() const override { return int(m_rows.size()); }
    const QString& cellText(int row, int column) const override { return m_rows[row][column]; }
    const CallLogRow& rowAt(int row) const { return m_rows[row]; }

private:
    QList<CallLogRow> m_rows;
};

// Form15 "TÜM ÇAĞRILAR".
class CallLogWindow final : public ui::PlainDialog {
    Q_OBJECT
public:
    explicit CallLogWindow(QWidget* parent = nullptr);

    // Text search over the seven company fields, the Turkish way, whatever the date.
    void DetayliAra();
    // The text search over the rows read.
    void searchIn(QList<CallLogRow> all);
    // The calls of the days between the two pickers, both included, whatever the text.
    void GunlukAramalar();
    // Lists only the missed calls since the window was last opened before (the count on the
    // main window leads here).
    void showMissedSinceLastOpened(const QDateTime& since);
    // Enter or a double click: the record of the row's caller, or the add window with its
    // number for an unidentified one.
    void openRow(int row);
    // "ARA -F12-" on the selected row.
    void dialSelected();

private:
    void clearLog();
    void fillList(const QList<CallLogRow>& rows);
    void showRows();

    CallLogModel* m_model;
    QTableView* m_list;
    QDateEdit* m_first;
    QDateEdit* m_second;
    QLabel* m_count;
    QLineEdit* m_search;
    QCheckBox* m_missedOnly;
    QDateTime m_missedSince;      // with the missed-only choice: from when
    QList<CallLogRow> m_filtered; // the last filter's rows, before the missed-only choice
};

// Where a call log row leads: the list of a directory table (the person list is opened
// when it is not); the shell gives it, else the lists of the open windows are looked in.
using DirectoryListFinder = std::function<directory::DirectoryList*(const QString& table)>;
void SetDirectoryListFinder(DirectoryListFinder finder);

// Opens the log showing only the calls missed since it was last opened.
void ShowMissedCalls(QWidget* parent);

// The loaded call log window, or nullptr.
CallLogWindow* LoadedCallLog();
// Re-runs the call log's text search after a logged call, loading the window hidden first
// when it is not loaded.
void RefreshCallLog(QWidget* parent);

} // namespace callerid
