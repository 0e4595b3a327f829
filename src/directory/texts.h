/*
 * Holds the Turkish captions, button labels, column headers and messages for searching, dialling,
 * categories, mail consent and the bin of deleted records. They are plain constants with no logic;
 * a %1 in one is a place for QString::arg to fill. Being inline variables, each is one object
 * across the whole program, and QStringLiteral lays out its characters at compile time.
 */
#pragma once
// Texts both directories share.
#include <QString>

namespace directory::texts {
inline const QString All = QStringLiteral("TÜMÜ");
inline const QString SearchButton = QStringLiteral("Ara-Enter");
// The key in a caption is only wording: changing F12 here changes what the user reads, not which
// key does the work.
inline const QString DialKeyed = QStringLiteral("ARA -F12-");
inline const QString NothingToDial = QStringLiteral("ARANACAK NUMARA YOK.");
inline const QString Close = QStringLiteral("KAPAT -ESC-");
inline const QString Warning = QStringLiteral("UYARI");
inline const QString Updated = QStringLiteral("GÜNCELLENDİ");
// %1: the fields whose text changed
inline const QString UnstorableRemoved
    = QStringLiteral("ŞU ALANLARDAKİ SAKLANAMAYAN KARAKTERLER (DENETİM KARAKTERLERİ, U+FFFE, U+FFFF) ÇIKARILDI: %1");
inline const QString SendMail = QStringLiteral("E-Mail Gönder");
inline const QString CategoryListHeader = QStringLiteral("KATEGORİ ADI");
inline const QString CategoryAdd = QStringLiteral("EKLE -F2-");
inline const QString CategoryDelete = QStringLiteral("SİL -F3-");
inline const QString CategoryNoneTitle = QStringLiteral("KATEGORİ YOK");
inline const QString CategoryDeleteEmpty = QStringLiteral("SİLİNECEK KATEGORİ YOK.");
inline const QString ErrorTitle = QStringLiteral("HATA");
inline const QString EmptyValue = QStringLiteral("(BOŞ)");
inline const QString CategoryGone = QStringLiteral("BU KATEGORİ ZATEN SİLİNMİŞ.");
// An imported update whose record went away in the meantime (deleted elsewhere).
inline const QString BatchRecordGone
    = QStringLiteral("GÜNCELLENECEK KAYITLARDAN BİRİ ARTIK YOK; BAŞKA BİR YERDEN SİLİNMİŞ OLABİLİR.");
// The same wording as lists::kConsentHeader but a separate constant, so a change here leaves the
// name of the CSV column as it was.
inline const QString ConsentLabel = QStringLiteral("E-POSTA İZNİ");
inline const QString ConsentUnknown = QStringLiteral("BİLİNMİYOR");
inline const QString Undeliverable = QStringLiteral("E-POSTA BU ADRESE ULAŞMADI: %1");

// The bin of deleted records.
inline const QString BinCaption = QStringLiteral("SİLİNEN KAYITLAR");
// The 30 days and the words GERİ AL are plain text here, so they have to be kept in step with the
// real keeping time and with BinRestore.
inline const QString BinNote
    = QStringLiteral("Silinen firma ve kişiler 30 gün saklanır; seçip GERİ AL ile rehbere dönerler.");
inline const QString BinListName = QStringLiteral("SİLİNEN KAYITLAR LİSTESİ");
inline const QString BinHeaderDirectory = QStringLiteral("REHBER");
inline const QString BinHeaderKey = QStringLiteral("KODU");
inline const QString BinHeaderName = QStringLiteral("FİRMA / KİŞİ ADI");
inline const QString BinHeaderCategory = QStringLiteral("KATEGORİ");
inline const QString BinHeaderDeleted = QStringLiteral("SİLİNME TARİHİ");
inline const QString BinCompany = QStringLiteral("FİRMA");
inline const QString BinPerson = QStringLiteral("KİŞİ");
// Ends in a space so that the number can follow directly.
inline const QString BinCountPrefix = QStringLiteral("SİLİNEN KAYIT SAYISI: ");
inline const QString BinRestore = QStringLiteral("GERİ AL -F2-");
inline const QString BinNoneTitle = QStringLiteral("KAYIT YOK");
inline const QString BinRestoreEmpty = QStringLiteral("GERİ ALINACAK KAYIT SEÇİLMEDİ.");
inline const QString BinGone = QStringLiteral("BU KAYIT ARTIK SİLİNEN KAYITLAR ARASINDA YOK.");
// Begins with a space because it continues a text put before it.
inline const QString BinRestored = QStringLiteral(" REHBERE GERİ ALINDI.");
} // namespace directory::texts
