#pragma once
// Realistic Turkish directory data for the demo folder and the benchmarks.
#include <QList>
#include <QStringList>

namespace datagen {

// count company rows of 17 fields in record order (kategori .. acikadres), stored form.
// full: every field filled, and with texts of their own (long addresses, e-mails, web
// sites), rather than the mix of repeated and empty fields of a real directory.
QList<QStringList> Companies(int count, quint32 seed, bool full = false);
// count person rows of 17 fields in record order, stored form.
QList<QStringList> Persons(int count, quint32 seed);
QStringList CompanyCategories();
QStringList PersonCategories();

// Inserts rows and their categories into an existing firmalar file, in one transaction.
void FillCompanies(const QString& firmalarPath, int count, quint32 seed, bool full = false);
void FillPersons(const QString& firmalarPath, int count, quint32 seed);

} // namespace datagen
