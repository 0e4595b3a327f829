#pragma once
// The rows of one range of keys as the directory holds them in memory: read by one thread,
// then only read. Shared by the files of DirectoryData (reading, catching up).
#include "directory/directorydata.h"
#include "directory/widesttexts.h"

#include <QVariantList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace store {
class Connection;
}

namespace directory {

// The rows of one range of keys, read by one thread.
struct DirectoryData::Segment {
    std::string upper;                      // every cell in Turkish upper case, each followed by '\0'
    std::vector<std::uint32_t> rowStart;    // where each row starts in upper, and the end
    std::vector<std::uint32_t> storedCell;  // cells whose stored text differs from upper, ascending
    std::vector<std::uint32_t> storedStart; // where each starts in stored, and the end
    std::vector<std::uint32_t> storedOfRow; // each row's first entry in storedCell, and the end
    std::string stored;
    std::vector<std::uint8_t> nullCategory;
    std::vector<qint64> kodu;
    std::array<WidestTexts, kColumns> widest; // rows numbered in the segment
    std::vector<qint64> unchanged;            // keys of rows left out as held already

    // Adds the rows of table that meet condition, by key; finish() ends the segment.
    // expectedRows and expectedBytes size the buffers when known, so they are not copied
    // again and again as they grow. With held, a row it holds with the same texts is left
    // out and its key noted in unchanged.
    void read(store::Connection& db, const QString& table, const QString& condition, const QVariantList& params,
              const ui::TextWidthEstimator* estimator, qint64 expectedRows, qint64 expectedBytes,
              const DirectoryData* held = nullptr);
    void finish();

    // The stored text of a cell of row local: its own entry where it differs from upper,
    // else its upper-case text.
    std::string_view text(int local, int column) const
    {
        const std::uint32_t cell = std::uint32_t(local) * kColumns + std::uint32_t(column);
        const auto rowEnd = storedCell.begin() + storedOfRow[size_t(local) + 1];
        const auto it = std::find(storedCell.begin() + storedOfRow[size_t(local)], rowEnd, cell);
        if (it != rowEnd) {
            const size_t i = size_t(it - storedCell.begin());
            return std::string_view(stored.data() + storedStart[i], storedStart[i + 1] - storedStart[i]);
        }
        const char* p = upper.data() + rowStart[size_t(local)];
        for (int c = 0; c < column; ++c)
            p += std::strlen(p) + 1;
        return std::string_view(p);
    }
};

} // namespace directory
