/*
 * Fills the one profile that describes the company directory: its tables, column labels, behaviour
 * switches and the texts of its windows. The list and the add, edit and details windows take their
 * labels from one helper, so the columns keep the same order in all four. The finished profile is
 * built once and shared by reference.
 */
#include "companies/companyprofile.h"

namespace companies {
namespace {

// Seventeen labels whose position is the column number, counted from 0: the category is 0, the
// company name 1, the second fax 9 and the address 16. A label inserted in the middle shifts all
// those after it.
QStringList fieldLabels(const QString& categoryLabel, const QString& fax2)
{
    return {categoryLabel,   "FİRMA ADI",  "İLGİLİ KİŞİ-1", "CEP TEL-1", "İŞ TEL-1",  "İŞ TEL-2",
            "İLGİLİ KİŞİ-2", "CEP TEL-2",  "FAKS-1",        fax2,        "ÜLKE",      "ŞEHİR",
            "İLÇE",          "POSTA KODU", "E-MAIL",        "WEB SİTE",  "AÇIK ADRES"};
}

directory::DirectoryProfile make()
{
    directory::DirectoryProfile p;
    p.table = QStringLiteral("KAYITLAR");
    p.categoryTable = QStringLiteral("KATEGORI");
    p.headers = fieldLabels(QStringLiteral("KATEGORİ"), QStringLiteral("FAKS-2"));
    p.listName = QStringLiteral("FİRMA LİSTESİ");
    p.searchLabel = QStringLiteral("FİRMA ARABUL (Tüm Bilgiler)");
    p.countPrefix = QStringLiteral("Bulunan Firma Sayısı: ");
    // Counted from 0 in the labels above, these are the company name, the first contact, the city,
    // the district and the postal code.
    p.sortableColumns = {1, 2, 11, 12, 13};
    p.filterRefillsAtOnce = true;
    p.filterLoadErrorsCaught = true;
    p.exportFileName = QStringLiteral("ExcelDokum.xls");

    p.add = {QStringLiteral("Form2"), QStringLiteral("FİRMA EKLE"), QStringLiteral("FİRMA  BİLGİLERİNİ GİRİNİZ"),
             QStringLiteral("FİRMA EKLE -F2-"), fieldLabels(QStringLiteral("FİRMA KATEGORİSİ"), "FAKS-2")};
    p.edit
        = {QStringLiteral("Form4"), QStringLiteral("FİRMA BİLGİ DÜZENLE"), QStringLiteral("FİRMA  BİLGİLERİNİ DÜZENLE"),
           QStringLiteral("GÜNCELLE -F2-"), fieldLabels(QStringLiteral("KATEGORİ"), "FAKS-2")};
    // The fourth text is empty here, where the add and edit windows have a button caption with its
    // F2 key.
    p.details = {QStringLiteral("Form5"), QStringLiteral("FİRMA DETAYLARI"), QStringLiteral("FİRMA  DETAYLARI"),
                 QString(), fieldLabels(QStringLiteral("KATEGORİ"), "FAKS-2")};
    p.noCategoryMessage = QStringLiteral("LÜTFEN FİRMA İÇİN BİR KATEGORİ SEÇİNİZ YADA KATEGORİ EKLEYİNİZ.");
    p.emptyNameMessage = QStringLiteral("LÜTFEN FİRMA ADI YAZINIZ.");
    p.addQuestion = QStringLiteral("BU FİRMAYI EKLEMEK İSTİYOR MUSUNUZ?");
    p.updatedMessage = QStringLiteral("FİRMA BİLGİLERİ GÜNCELLENDİ.");
    p.addChooserErrorsCaught = true;
    p.editSeesKeysFirst = false;
    p.mailConsent = true;

    p.noneTitle = QStringLiteral("FİRMA YOK");
    p.editEmpty = QStringLiteral("DÜZENLENECEK FİRMA YOK.");
    p.deleteEmpty = QStringLiteral("SİLİNECEK FİRMA YOK.");
    p.detailsEmpty = QStringLiteral("DETAYINA BAKILACAK FİRMA YOK.");
    p.deleteSuffix = QStringLiteral(" FİRMASI SİLİNSİN Mİ?");
    p.editGone = QStringLiteral("BU FİRMA SİLİNMİŞ, ARTIK KAYITLI DEĞİL. DEĞİŞİKLİKLER KAYDEDİLMEDİ.");
    p.editChanged
        = QStringLiteral("BU FİRMANIN BİLGİLERİ SİZ DÜZENLERKEN BAŞKA BİR MASADA DEĞİŞTİRİLDİ. ŞİMDİKİ BİLGİLER:");
    p.overwriteQuestion
        = QStringLiteral("SİZİN YAZDIKLARINIZ KAYDEDİLSİN Mİ?\n(HAYIR: ŞİMDİKİ BİLGİLER PENCEREYE GETİRİLİR.)");
    p.deleteGone = QStringLiteral("BU FİRMA ZATEN SİLİNMİŞ.");
    p.deleteChanged = QStringLiteral("BU FİRMANIN BİLGİLERİ BAŞKA BİR MASADA DEĞİŞTİRİLDİ; FİRMA SİLİNMEDİ. "
                                     "LİSTE YENİLENDİ, ŞİMDİKİ BİLGİLERE BAKIP YENİDEN DENEYİNİZ.");

    // Filled by position, all of them strings, so two swapped lines would still compile.
    // CategoryForm puts the number right after the count text and the category name right before
    // the question, hence the blank at the end of one and at the start of the other.
    p.categories = {QStringLiteral("Form3"),
                    QStringLiteral("FİRMA KATEGORİ BİLGİLERİ"),
                    QStringLiteral("FİRMA KATEGORİ  BİLGİLERİNİ GİRİNİZ"),
                    QStringLiteral("FİRMA KATEGORİ"),
                    QStringLiteral("Kayıtlı Firma Kategori Sayısı: "),
                    QStringLiteral("LÜTFEN FİRMA KATEGORİ İSMİ GİRİNİZ."),
                    QStringLiteral(" KATEGORİSİ SİLİNSİN Mİ?")};
    return p;
}

} // namespace

const directory::DirectoryProfile& CompanyProfile()
{
    // Built on the first call and kept until the program ends, so a reference to it stays valid
    // while windows are open.
    static const directory::DirectoryProfile profile = make();
    return profile;
}

} // namespace companies
