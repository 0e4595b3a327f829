/*
 * Supplies the person directory's share of a directory window that is driven by data: table names,
 * column labels, captions, questions and a few behaviour switches. make fills one
 * DirectoryProfile, and PersonProfile hands out that single copy by reference. There is no
 * database access here; the profile only names the tables.
 */
#include "persons/personprofile.h"

namespace persons {
namespace {

// The category and second fax labels are parameters because they differ between the list, the add
// form and the details form; the other fifteen are shared.
QStringList fieldLabels(const QString& categoryLabel, const QString& fax2)
{
    // The order is fixed: callers get labels by position, so inserting one shifts everything after
    // it, including the numbers in sortableColumns.
    return {categoryLabel, "KİŞİ ADI", "SOYADI", "TC KİMLİK", "CEP TEL-1",  "EV TEL", "İŞ TEL-1", "İŞ TEL-2",  "FAKS-1",
            fax2,          "ÜLKE",     "ŞEHİR",  "İLÇE",      "POSTA KODU", "E-MAIL", "WEB SİTE", "AÇIK ADRES"};
}

directory::DirectoryProfile make()
{
    directory::DirectoryProfile p;
    p.table = QStringLiteral("KISILER");
    p.categoryTable = QStringLiteral("KKATEGORI");
    p.headers = fieldLabels(QStringLiteral("KATEGORİ"), QStringLiteral("FAKS-2"));
    p.listName = QStringLiteral("KİŞİ LİSTESİ");
    p.searchLabel = QStringLiteral("KİŞİ ARABUL (Tüm Bilgiler)");
    p.countPrefix = QStringLiteral("Bulunan Kişi Sayısı: ");
    // Counted from 0 in the order of fieldLabels, these are first name, surname, identity number,
    // city, district and postcode.
    p.sortableColumns = {1, 2, 3, 11, 12, 13};
    p.filterRefillsAtOnce = false;
    p.filterLoadErrorsCaught = false;
    p.exportFileName = QStringLiteral("ExcelKisiDokum.xls");

    p.add = {QStringLiteral("Form7"), QStringLiteral("KİŞİ EKLE"), QStringLiteral("KİŞİ BİLGİLERİNİ GİRİNİZ"),
             QStringLiteral("KİŞİ EKLE -F2-"), fieldLabels(QStringLiteral("KİŞİ KATEGORİSİ"), "FAKS-2")};
    p.edit = {QStringLiteral("Form9"), QStringLiteral("KİŞİ BİLGİLERİNİ DÜZENLE"),
              QStringLiteral("KİŞİ BİLGİLERİNİ DÜZENLE"), QStringLiteral("GÜNCELLE -F2-"),
              fieldLabels(QStringLiteral("KATEGORİ"), "FAKS-2")};
    // Same member order as add and edit, but the fourth text, the button caption with its F2 key,
    // is left empty here.
    p.details = {QStringLiteral("Form10"), QStringLiteral("KİŞİ DETAYLARI"), QStringLiteral("KİŞİ DETAYLARI"),
                 QString(), fieldLabels(QStringLiteral("KATEGORİ"), "FAKS -2")};
    p.noCategoryMessage = QStringLiteral("LÜTFEN KİŞİ İÇİN BİR KİŞİ KATEGORİSİ SEÇİNİZ.");
    p.emptyNameMessage = QString(); // a person without a first name is stored
    p.addQuestion = QStringLiteral("BU KİŞİYİ EKLEMEK İSTİYOR MUSUNUZ?");
    p.updatedMessage = QStringLiteral("KİŞİ BİLGİLERİ GÜNCELLENDİ.");
    p.addChooserErrorsCaught = false;
    p.editSeesKeysFirst = true;

    p.noneTitle = QStringLiteral("KİŞİ YOK");
    p.editEmpty = QStringLiteral("DÜZENLENECEK KİŞİ YOK.");
    p.deleteEmpty = QStringLiteral("SİLİNECEK KİŞİ YOK.");
    p.detailsEmpty = QStringLiteral("DETAYINA BAKILACAK KİŞİ YOK.");
    // Starts with a space because the text naming the record goes in front of it.
    p.deleteSuffix = QStringLiteral(" KİŞİ SİLİNSİN Mİ?");
    p.editGone = QStringLiteral("BU KİŞİ SİLİNMİŞ, ARTIK KAYITLI DEĞİL. DEĞİŞİKLİKLER KAYDEDİLMEDİ.");
    // Ends in a colon: the current values are meant to follow, before overwriteQuestion asks whose
    // version is kept.
    p.editChanged
        = QStringLiteral("BU KİŞİNİN BİLGİLERİ SİZ DÜZENLERKEN BAŞKA BİR MASADA DEĞİŞTİRİLDİ. ŞİMDİKİ BİLGİLER:");
    p.overwriteQuestion
        = QStringLiteral("SİZİN YAZDIKLARINIZ KAYDEDİLSİN Mİ?\n(HAYIR: ŞİMDİKİ BİLGİLER PENCEREYE GETİRİLİR.)");
    p.deleteGone = QStringLiteral("BU KİŞİ ZATEN SİLİNMİŞ.");
    p.deleteChanged = QStringLiteral("BU KİŞİNİN BİLGİLERİ BAŞKA BİR MASADA DEĞİŞTİRİLDİ; KİŞİ SİLİNMEDİ. "
                                     "LİSTE YENİLENDİ, ŞİMDİKİ BİLGİLERE BAKIP YENİDEN DENEYİNİZ.");

    p.categories = {QStringLiteral("Form8"),
                    QStringLiteral("KİŞİ KATEGORİSİ"),
                    QStringLiteral("KİŞİ KATEGORİ BİLGİLERİNİ GİRİNİZ"),
                    QStringLiteral("KİŞİ KATEGORİ"),
                    QStringLiteral("Kayıtlı Kişi Kategori Sayısı: "),
                    QStringLiteral("LÜTFEN KİŞİ KATEGORİ İSMİ GİRİNİZ."),
                    QStringLiteral(" KİŞİ KATEGORİSİ SİLİNSİN Mİ?")};
    return p;
}

} // namespace

const directory::DirectoryProfile& PersonProfile()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const directory::DirectoryProfile profile = make();
    return profile;
}

} // namespace persons
