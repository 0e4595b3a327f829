/*
 * Holds the editor's Turkish captions, tool tips and dialog texts as shared constants, grouped by
 * the toolbar or dialog they serve. Being inline, each constant is a single object however many
 * sources include the header. They are built during program start-up, so another file-level
 * object's initialiser may read them only if it stands after this include. The letters outside
 * ASCII require the compiler to read this header in the encoding it is saved in.
 */
#pragma once
// Every user-visible text of the message editor.
#include <QString>
#include <QStringList>

namespace mail::editortexts {

// Toolbar1
inline const QString kStyle = QStringLiteral("Stil");
inline const QString kFontTip = QStringLiteral("Yazı Tipi");
inline const QString kFontSizeTip = QStringLiteral("Yazı Boyutu");
inline const QString kBold = QStringLiteral("Kalın Yazı");
inline const QString kItalic = QStringLiteral("Yatık");
inline const QString kUnderline = QStringLiteral("Altı Çizili");
inline const QString kLeftJustify = QStringLiteral("Sola Dayalı");
inline const QString kCenter = QStringLiteral("Ortalanmış");
inline const QString kRightJustify = QStringLiteral("Sağa Dayalı");
inline const QString kJustifyFull = QStringLiteral("İki Yana Yaslı");
inline const QString kSuperScript = QStringLiteral("Üstte Formül");
// Copies the caption, so a new wording there changes both; it must stay below kSuperScript, which
// has to be constructed first.
inline const QString kSuperScriptTip = kSuperScript;
inline const QString kSubScript = QStringLiteral("Altta Formül");
inline const QString kSubScriptTip = kSubScript;
inline const QString kStrikeThrough = QStringLiteral("Üstü Çizili");
inline const QString kNumbers = QStringLiteral("Numaralandırma");
inline const QString kBullets = QStringLiteral("Madde İşareti");
inline const QString kOutdent = QStringLiteral("Dışa Girinti");
inline const QString kIndent = QStringLiteral("İçe Girinti");
inline const QString kColor = QStringLiteral("Yazı Renk");
inline const QString kBackColor = QStringLiteral("Yaz Arkaplan Rengi");

// Toolbar2
inline const QString kCut = QStringLiteral("Kes");
inline const QString kCopy = QStringLiteral("Kopyala");
inline const QString kPaste = QStringLiteral("Yapıştır");
inline const QString kUndo = QStringLiteral("Geri Al");
inline const QString kRedo = QStringLiteral("Yinele");
inline const QString kImage = QStringLiteral("Resim Ekle");
inline const QString kHyperlink = QStringLiteral("Köprü Ekle");

// Toolbar3 and its menu
inline const QString kPositionAbsolutelyTip = QStringLiteral("Kesin Yerleşim");
// Spelled out separately from kPositionAbsolutelyTip, so a change of wording must be made in both.
inline const QString kPositionAbsolutely = QStringLiteral("Kesin Yerleşim");
inline const QString kBringForward = QStringLiteral("Öne Getir");
inline const QString kSendBackward = QStringLiteral("Arkaya Gönder");
inline const QString kBringToFront = QStringLiteral("Ön Tarafa Getir");
inline const QString kSendToBack = QStringLiteral("Arka Tarafa Götür");
inline const QString kBringAboveText = QStringLiteral("Yazının Önüne Getir");
inline const QString kSendBelowText = QStringLiteral("Yazının Arkasına Götür");
inline const QString kLockElement = QStringLiteral("Kilitle");

// The editing control's own dialogs.
inline const QString kImageDialogTitle = QStringLiteral("Resim Ekle");
// Qt's file dialog filter form: the label, then the patterns in parentheses, separated by spaces.
// A translation may change the label but must keep the patterns.
inline const QString kImageFilter = QStringLiteral("Resim Dosyaları (*.png *.jpg *.jpeg *.gif *.bmp)");
inline const QString kLinkDialogTitle = QStringLiteral("Köprü Ekle");
inline const QString kLinkDialogLabel = QStringLiteral("Adres:");
inline const QString kLinkDialogInitial = QStringLiteral("http://");

// Paragraph styles, in the order the style box lists them: normal text, then headings 1 to 6.
inline const QString kStyleNormal = QStringLiteral("Normal");
// %1 is the place for the heading level through QString::arg, so 2 gives "Başlık 2"; a translation
// must keep it.
inline const QString kStyleHeading = QStringLiteral("Başlık %1");

// The name a screen reader gives the editing area.
inline const QString kEditingAreaName = QStringLiteral("E-Posta Metni");

} // namespace mail::editortexts
