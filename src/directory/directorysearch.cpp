// Searching the directory held in memory, on several threads.
#include "directory/directorydata.h"

#include "store/numberkey.h"
#include "store/turkish.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace directory {

QString NumberSearchDigits(const QString& searchText)
{
    QString digits;
    for (const QChar c : searchText) {
        if (c >= u'0' && c <= u'9')
            digits += c;
        else if (!QStringView(u" ()-+./").contains(c))
            return QString();
    }
    // A few digits already find what they should by the text match.
    if (digits.size() < 3)
        return QString();
    const QString key = store::NumberKeys(searchText).value(0);
    return key.isEmpty() ? digits : key;
}

void DirectoryData::extendNumberKeys() const
{
    const int n = rowCount();
    const int from = int(m_numberKeys.size());
    if (from >= n)
        return;
    const store::NumberKeyTables* tables = store::NumberKeysOf(m_table);
    std::vector<int> columns;
    if (tables) {
        for (const QString& c : tables->numbers)
            columns.push_back(int(store::RecordColumns().indexOf(c)));
    }
    m_numberKeys.resize(size_t(n));
    ParallelRanges(n - from, 20000, [&](int begin, int end) {
        for (int r = from + begin; r < from + end; ++r) {
            std::string joined;
            for (const int c : columns) {
                const std::string_view cell = storedCell(r, c);
                if (cell.empty())
                    continue;
                for (const QString& key : store::NumberKeys(QString::fromUtf8(cell.data(), qsizetype(cell.size())))) {
                    joined += key.toStdString();
                    joined += '|';
                }
            }
            m_numberKeys[size_t(r)] = std::move(joined);
        }
    });
}

std::vector<int> DirectoryData::Search(const QString& searchText, bool allCategories, const QString& category) const
{
    // "555 12 34" also finds "(0212) 555-1234": the digits within the rows' number keys.
    const std::string numberDigits = NumberSearchDigits(searchText).toStdString();
    if (!numberDigits.empty())
        extendNumberKeys();
    QByteArray keyBytes = store::TurkishUpper(searchText).toUtf8();
    keyBytes.replace('\0', '\x01'); // as zeros inside the texts are held
    const std::string_view key(keyBytes.constData(), size_t(keyBytes.size()));
    const QByteArray categoryBytes = category.toUtf8();
    const std::string_view wanted(categoryBytes.constData(), size_t(categoryBytes.size()));
    const int n = int(m_nameOrder.size());
    std::mutex partsLock;
    std::vector<std::pair<int, std::vector<int>>> parts;
    ParallelRanges(n, 20000, [&](int begin, int end) {
        std::vector<int> mine;
        for (int i = begin; i < end; ++i) {
            const int r = m_nameOrder[size_t(i)];
            if (!allCategories && !categoryIs(r, wanted))
                continue;
            bool match = false;
            if (key.empty()) {
                // A row of nothing at all is not listed.
                const std::string_view all = upperRow(r);
                match = std::any_of(all.begin(), all.end(), [](char c) { return c != '\0'; });
            } else {
                // The key holds no zero byte, so a match never spans the end of a cell.
                const std::string_view row = upperRow(r);
                match = ::memmem(row.data(), row.size(), key.data(), key.size()) != nullptr;
                if (!match && !numberDigits.empty())
                    match = m_numberKeys[size_t(r)].find(numberDigits) != std::string::npos;
            }
            if (match)
                mine.push_back(r);
        }
        const std::lock_guard<std::mutex> lock(partsLock);
        parts.emplace_back(begin, std::move(mine));
    });
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> rows;
    size_t total = 0;
    for (const auto& p : parts)
        total += p.second.size();
    rows.reserve(total);
    for (const auto& p : parts)
        rows.insert(rows.end(), p.second.begin(), p.second.end());
    return rows;
}

} // namespace directory
