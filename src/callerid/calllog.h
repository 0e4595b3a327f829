#pragma once
// The call log: reading ARAMALAR newest first, and the window Form15 that lists it.
#include "ui/autofit.h"
#include "ui/fixeddialog.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <array>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace callerid {

// One logged call: tarih, then firma_adi, cep1, is1, is2, cep2, faks1, faks2, as stored, and
// the missed mark ("CEVAPSIZ" for a call that rang out unanswered, else empty).
using CallLogRow = std::array<QString, 9>;
inline constexpr int kCallLogColumns = 9;
inline constexpr int kMissedColumn = 8;

// The moment a tarih text "dd.MM.yyyy HH:mm:ss" denotes, as yyyyMMddHHmmss; nothing when it is
// not a readable moment.
std::optional<qint64> CallMomentKey(const QString& tarih);
// The day in the first ten characters of a tarih text, nothing when they are not a date.
std::optional<QDate> CallDay(const QString& tarih);

// Every row of ARAMALAR, newest first by the moment of the call (the later logged first
// within one second); rows whose tarih is not a readable moment follow in stored order.
// Throws store::DbError.
QList<CallLogRow> ReadCallLog();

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
    // The calls of the days between the two pickers, both included, whatever the text.
    void GunlukAramalar();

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
    QList<CallLogRow> m_filtered; // the last filter's rows, before the missed-only choice
};

// The loaded call log window, or nullptr.
CallLogWindow* LoadedCallLog();
// Re-runs the call log's text search after a logged call, loading the window hidden first
// when it is not loaded.
void RefreshCallLog(QWidget* parent);

} // namespace callerid
