#pragma once
// The records the interchange benchmarks write and read: generated companies, or the
// companies of the data folder named by DALORA_APPFOLDER.
#include "datagen.h"
#include "directory/records.h"
#include "lists/contactfields.h"

#include <vector>

namespace bench {

inline std::vector<lists::ContactFields> LoadRecords(int count)
{
    std::vector<lists::ContactFields> records;
    if (qEnvironmentVariableIsEmpty("DALORA_APPFOLDER")) {
        for (const QStringList& row : datagen::Companies(count, 17)) {
            lists::ContactFields f;
            for (int c = 0; c < lists::kRecordFields; ++c)
                f[c] = row.value(c);
            records.push_back(f);
        }
        return records;
    }
    for (directory::DirectoryRow& row : directory::DetayliAra(QStringLiteral("KAYITLAR"), QString(), true, QString()))
        records.push_back(std::move(row.cells));
    return records;
}

} // namespace bench
