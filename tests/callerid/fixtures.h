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

// An unidentified call: the number alone.
inline void AddNumberCall(const QString& tarih, const QString& numara, bool missed = false)
{
    store::Connection db(store::kFirmalarFile);
    db.execute(QStringLiteral("insert into ARAMALAR (tarih, numara, cevapsiz, durum) values (?, ?, ?, ?)"),
               {tarih, numara, missed ? 1 : 0, missed ? QStringLiteral("CEVAPSIZ") : QStringLiteral("BİTTİ")});
}

// The numara of every ARAMALAR row in stored order.
inline QStringList CallNumbers()
{
    QStringList numbers;
    store::Connection db(store::kFirmalarFile);
    for (auto rs = db.select(QStringLiteral("select numara from ARAMALAR order by rowid")); !rs.atEnd(); rs.next())
        numbers << rs.textAt(0);
    return numbers;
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
