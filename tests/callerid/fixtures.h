#pragma once
// Small helpers the caller-ID tests share: companies and logged calls written straight
// into a test folder's firmalar file.
#include "store/connection.h"

#include <QStringList>

namespace fixtures {

// firma_adi, cep1, is1, is2, cep2, faks1, faks2
inline void AddCompany(const QStringList& f)
{
    store::Connection db(store::kFirmalarFile);
    db.execute(QStringLiteral("insert into KAYITLAR (kategori, firma_adi, cep1, is1, is2, cep2, faks1, faks2)"
                              " values ('GENEL', ?, ?, ?, ?, ?, ?, ?)"),
               {f.value(0), f.value(1), f.value(2), f.value(3), f.value(4), f.value(5), f.value(6)});
}

// tarih, firma_adi, cep1, is1, is2, cep2, faks1, faks2
inline void AddCall(const QStringList& f)
{
    store::Connection db(store::kFirmalarFile);
    db.execute(QStringLiteral("insert into ARAMALAR (tarih, firma_adi, cep1, is1, is2, cep2, faks1, faks2)"
                              " values (?, ?, ?, ?, ?, ?, ?, ?)"),
               {f.value(0), f.value(1), f.value(2), f.value(3), f.value(4), f.value(5), f.value(6), f.value(7)});
}

// Every ARAMALAR row in stored order, columns in table order.
inline QList<QStringList> Calls()
{
    QList<QStringList> rows;
    store::Connection db(store::kFirmalarFile);
    for (auto rs = db.select(QStringLiteral(
             "select firma_adi, cep1, is1, is2, cep2, faks1, faks2, tarih from ARAMALAR order by rowid"));
         !rs.atEnd(); rs.next()) {
        QStringList row;
        for (int i = 0; i < 8; ++i)
            row << rs.textAt(i);
        rows << row;
    }
    return rows;
}

} // namespace fixtures
