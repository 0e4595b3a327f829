#pragma once
// Finding the companies a calling number belongs to, and logging the calls; no widgets.
#include <QDateTime>
#include <QList>
#include <QString>

namespace callerid {

// What the popup shows of a company and what a logged call keeps of it.
struct CompanyNumbers {
    QString firmaAdi, cep1, is1, is2, cep2, faks1, faks2;
};

// True when number occurs in the field once its blanks are taken out; dashes, brackets
// and everything else stay. An empty number matches nothing.
bool NumberMatches(const QString& field, const QString& number);

// Every company of KAYITLAR with the number in one of its six telephone and fax fields,
// in table order. Throws store::DbError.
QList<CompanyNumbers> FindCallers(const QString& number);

// Writes one ARAMALAR row per company, stamped with store::now() as "dd.MM.yyyy HH:mm:ss";
// all rows or none. Throws store::DbError.
void AramaKaydet(const QList<CompanyNumbers>& companies);

// The tarih text of a call at a moment.
QString CallTimeText(const QDateTime& moment);

} // namespace callerid
