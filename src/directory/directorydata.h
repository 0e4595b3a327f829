#pragma once
// One read of a directory table, kept in memory between searches: every row's texts in
// flat buffers, the rows in name order, and a width bound for every cell, so a search
// is a scan over bytes and a list fill builds strings only for the cells it shows.
// Reading, searching and sorting spread over the processor's cores; nothing here
// touches a widget, so a worker thread can read while the window stays responsive.
#include "directory/nameorder.h"
#include "directory/widesttexts.h"
#include "lists/naturalsort.h"
#include "store/changelog.h"
#include "store/schema.h"
#include "ui/textwidth.h"

#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace directory {

// What identifies a state of the data file: when any part differs, someone may have
// written, and the memory copy is brought up to date.
struct DataVersion {
    QByteArray stamp; // the store's change stamp; empty: the state cannot be told, so always read again

    bool known() const { return !stamp.isEmpty(); }
    bool operator==(const DataVersion& o) const { return known() && stamp == o.stamp; }
    bool operator!=(const DataVersion& o) const { return !(*this == o); }
};
DataVersion CurrentDataVersion();

class DirectoryData {
public:
    static constexpr int kColumns = store::kRecordColumnCount;

    // Reads every row of table; throws store::DbError. widths gives each cell's bound
    // (none: every bound is zero).
    DirectoryData() = default;
    DirectoryData(const DirectoryData&) = delete;
    DirectoryData& operator=(const DirectoryData&) = delete;
    ~DirectoryData();

    static std::shared_ptr<DirectoryData> Read(const QString& table, const ui::TextWidthEstimator* widths);

    const QString& table() const { return m_table; }
    const DataVersion& version() const { return m_version; }
    int rowCount() const;
    qint64 kodu(int row) const;
    // The stored text of a cell, as the database holds it.
    QString cellText(int row, int column) const;
    // The stored texts of a row's kColumns cells at once, as the database holds them (UTF-8,
    // valid as long as the read); safe from several threads while nothing changes the read.
    void storedRow(int row, std::string_view* cells) const;
    // Has the processor fetch what storedRow(row) reads: its place (texts false), or its texts
    // once the place is at hand; for rows read out of order, asked for a few rows ahead.
    void prefetchRow(int row, bool texts) const;
    // The width bounds in sixteenths of a pixel (ui::TextWidthEstimator::sixteenthBoundUtf8)
    // and the stored texts of the wanted cells of a row, found from the texts.
    void widthBounds(int row, const std::array<bool, kColumns>& wanted, std::array<int, kColumns>& bounds,
                     std::array<std::string_view, kColumns>& texts) const;
    // The texts of a column with the widest bounds among all rows held (rows since replaced
    // included).
    const WidestTexts& widestTexts(int column) const { return m_widest[size_t(column)]; }
    // Rows by name the Turkish way (ties by key), the order of every refill.
    const std::vector<int>& nameOrder() const { return m_nameOrder; }

    // The rows in name order that meet the category condition (every row when
    // allCategories, else kategori equal to category) and whose Turkish upper case of
    // some column contains the Turkish upper case of searchText; with an empty text,
    // the rows with some data.
    std::vector<int> Search(const QString& searchText, bool allCategories, const QString& category) const;

    // The rows in name order of which a telephone or fax field has the number key key or holds
    // the reported number once its blanks are removed: the caller-ID rule over the copy held.
    std::vector<int> RowsOfNumber(const QString& number, const QString& key) const;

    // Position of each of rows when sorted by the natural order of one column; stable
    // ascending, descending its exact reverse.
    std::vector<int> SortedByColumn(const std::vector<int>& rows, int column, bool descending) const;

    // The row of a key, -1 when it is not in the table.
    int rowOfKodu(qint64 kodu) const;

    // Brings the memory copy to the database's state now by reading again only the rows
    // its change log names, whoever wrote them. False, with the copy left as it was, when
    // that cannot be told (the file replaced or its tables rebuilt, the log trimmed past the
    // last read, a table emptied at once) or reading every row is quicker: then the caller
    // reads the table anew. The user-interface thread only, while no search or sort runs;
    // throws store::DbError.
    bool CatchUp(const DataVersion& now);
    // CatchUp in two halves, so that the server's part can wait off the window thread: the
    // reading half looks only (it may run on another thread while the copy is searched,
    // never while it changes) and gives null where CatchUp gives false; the changing half
    // takes what it read in, on the user-interface thread. Throws store::DbError.
    struct Changes;
    std::shared_ptr<Changes> ReadChanges(const DataVersion& now) const;
    void TakeChanges(Changes& changes);

private:
    struct Segment;
    std::string_view storedCell(int row, int column) const;
    bool categoryIs(int row, std::string_view category) const;
    const Segment& segmentOf(int row, int* local) const;

    // Rows replaced or deleted leave the name order; the segment's rows join it.
    void replaceRows(const std::vector<qint64>& keys, std::vector<std::unique_ptr<Segment>> segments);
    // Calls take(i, text) with the stored text of column for each held row of [begin, end)
    // that at places among the rows sorted (at i; -1: not among them), in the order held,
    // until take gives false: far quicker over many rows than a cell at a time in their order.
    void walkColumn(int column, int begin, int end, const std::vector<int>& at,
                    const std::function<bool(int, std::string_view)>& take) const;
    // The number keys of every row's telephone fields, joined; built as searches need them.
    void extendNumberKeys() const;

    QString m_table;
    DataVersion m_version;
    mutable std::thread m_freeing; // lets go of a sort's keys after the sort
    std::optional<ui::TextWidthEstimator> m_widthEstimator;
    int m_keyOrderedRows = 0;                    // rows read at once, held in the order of their keys
    std::unordered_map<qint64, int> m_laterRows; // keys of rows read after, to their rows
    std::vector<std::uint8_t> m_gone;            // rows replaced or deleted since
    int m_goneCount = 0;
    store::ChangeMark m_changeMark; // where the rows held stand in the change log
    std::vector<std::unique_ptr<Segment>> m_segments;
    std::vector<int> m_segmentBase; // first row of each segment
    std::vector<int> m_nameOrder;
    std::array<WidestTexts, kColumns> m_widest;
    // Takes the widest texts of a segment whose first row is base.
    void addWidest(Segment& segment, int base);
    mutable std::vector<std::string> m_numberKeys; // by row; a row's texts never change
};

// The digits a number-only search text stands for (its number key when it is a whole
// number), or empty when the text is not made only of digits and telephone punctuation.
QString NumberSearchDigits(const QString& searchText);

// Runs body(begin, end) over [0, count) in a few contiguous parts, one thread each.
void ParallelRanges(int count, int minimumPerThread, const std::function<void(int, int)>& body);

} // namespace directory
