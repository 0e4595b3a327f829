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

// Every company of KAYITLAR the calling number belongs to, in table order: a telephone or
// fax field with the same number key (areaCode goes before a seven-digit local number), or
// one that holds the number once its blanks are removed. A number of fewer than seven
// digits belongs to nobody. Throws store::DbError.
QList<CompanyNumbers> FindCallers(const QString& number, const QString& areaCode = QString());

// Writes one ARAMALAR row per company, stamped with common::now() as "dd.MM.yyyy HH:mm:ss";
// all rows or none. Throws store::DbError.
void AramaKaydet(const QList<CompanyNumbers>& companies);
// The same for a call that came in at tarih from number, marked missed or not.
void AramaKaydet(const QList<CompanyNumbers>& companies, const QString& tarih, const QString& number, bool missed);
// Marks the logged rows of one call as rung out without an answer; returns the rows marked.
int MarkMissed(const QString& number, const QString& tarih);

// The tarih text of a call at a moment.
QString CallTimeText(const QDateTime& moment);

} // namespace callerid
