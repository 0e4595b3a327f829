// The spreadsheet export, read back by xlrd: layout, texts, limits and failures.
#include "lists/compoundfile.h"
#include "lists/export.h"
#include "lists/xlsworkbook.h"
#include "support/scripteddialogs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using Table = QVector<QStringList>;
// Lets a Table travel as a Qt Test data column, for addColumn() and QFETCH. The macro has to stand
// at global scope, before the first use of the type in a column.
Q_DECLARE_METATYPE(Table)

namespace {

const QString kFileName = QStringLiteral("ExcelDokum.xls");

// The 17 headers also set the number of columns passed to the exporter and drawn by
// generatedRows(). The tests address single columns by index, such as 16 for the last one, so the
// order matters.
const QStringList kHeaders
    = {"KATEGORİ", "FİRMA ADI", "İLGİLİ 1", "CEP 1", "İŞ 1",       "İŞ 2",   "İLGİLİ 2", "CEP 2",     "FAKS 1",
       "FAKS 2",   "ÜLKE",      "ŞEHİR",    "İLÇE",  "POSTA KODU", "E-MAIL", "WEB",      "AÇIK ADRES"};

// Runs the reader script and returns the JSON object it prints. The first argument picks the kind
// of answer: "book" for cells, "digest" for a hash of a sheet, "stream" for a raw container
// stream. A run that takes over four minutes or exits with an error gives an empty object and a
// warning. Its "log" then reads as empty too, so it is the checks on counts and hashes after it
// that fail.
QJsonObject readBack(const QStringList& args)
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList {DALORA_SOURCE_DIR "/tests/lists/readxls.py"} + args);
    if (!python.waitForFinished(240000) || python.exitCode() != 0) {
        qWarning().noquote() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The model takes ownership of the items. With no rows it still has its headers, which is the case
// of the empty list.
std::unique_ptr<QStandardItemModel> modelOf(const QStringList& headers, const Table& rows)
{
    auto model = std::make_unique<QStandardItemModel>(int(rows.size()), int(headers.size()));
    model->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c)
            model->setItem(r, c, new QStandardItem(rows[r][c]));
    }
    return model;
}

// What xlrd must find: row 1 the headers, then the rows; text cells, empty texts empty.
QJsonArray expectedCells(const QStringList& headers, const Table& rows)
{
    QJsonArray out;
    // Each cell becomes a pair of type and text: "" gives [0, ""] and "007 LTD" gives [1, "007
    // LTD"]. Texts are cut at the cell limit here, so the over-long rows can be passed in uncut.
    for (const QStringList& row : Table {headers} + rows) {
        QJsonArray cells;
        for (const QString& text : row)
            cells.append(QJsonArray {text.isEmpty() ? 0 : 1, text.left(lists::kXlsMaxCellText)});
        out.append(cells);
    }
    return out;
}

// Builds one hash for a whole sheet, so large ones need not be passed back cell by cell. The
// header "NOT" becomes "1:NOT" and an empty cell "0:"; 0x1F joins cells and 0x1E joins rows. This
// form must stay the same as the one the script hashes. Nothing is cut here, so callers pass texts
// as they should end up in the file.
QString expectedDigest(const QStringList& headers, const Table& rows)
{
    QStringList lines;
    for (const QStringList& row : Table {headers} + rows) {
        QStringList cells;
        // The text is filled in last, so a percent sign in it cannot be taken for a placeholder.
        for (const QString& text : row)
            cells << QString("%1:%2").arg(text.isEmpty() ? 0 : 1).arg(text);
        lines << cells.join(QChar(0x1F));
    }
    return QCryptographicHash::hash(lines.join(QChar(0x1E)).toUtf8(), QCryptographicHash::Sha256).toHex();
}

// A file that is missing or cannot be opened gives an empty array, which differs from the earlier
// content the tests expect.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper only: a failure is recorded, but the calling test runs on. The
// file is flushed and closed when f goes out of scope.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Both length bounds are included: for 5 to 20, bounded(16) adds 0 to 15 to 5. The characters in
// both pools are single UTF-16 units, so picking by index cannot split one.
QString turkishText(QRandomGenerator& rng, int minLength, int maxLength)
{
    static const QString letters
        = QStringLiteral("ABCÇDEFGĞHIİJKLMNOÖPRSŞTUÜVYZabcçdefgğhıijklmnoöprsştuüvyz0123456789 .-/");
    static const QString plain = QStringLiteral("ABCDEFGHIJKLMNOPRSTUVYZabcdefghijklmnoprstuvyz0123456789 ");
    const QString& pool = rng.bounded(3) == 0 ? plain : letters; // some texts fit in 8 bits
    QString s;
    const int n = minLength + int(rng.bounded(maxLength - minLength + 1));
    for (int i = 0; i < n; ++i)
        s += pool.at(int(rng.bounded(pool.size())));
    return s;
}

// The same seed gives the same rows on each run, so a failure can be repeated. About one cell in
// ten is empty, except in column 0, whose drawn text is replaced by one of seven categories.
// Changing the order of the draws changes the rows that follow.
Table generatedRows(int count, quint32 seed, int minLength, int maxLength)
{
    QRandomGenerator rng(seed);
    Table rows;
    rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QStringList row;
        for (int c = 0; c < kHeaders.size(); ++c)
            row << (rng.bounded(10) == 0 ? QString() : turkishText(rng, minLength, maxLength));
        row[0] = QString("KATEGORİ %1").arg(r % 7); // repeated texts share one table entry
        rows << row;
    }
    return rows;
}

} // namespace

// The tests work at three levels: the export with its dialogs, the workbook writer alone, and the
// container writer alone. There is no shared setup; each test makes its own temporary folder and,
// where it needs them, its own scripted dialogs.
class ExportTest : public QObject {
    Q_OBJECT
private slots:
    void writesListAsShown_data();
    void writesListAsShown();
    void charactersOutsideBasicPlaneStayWhole_data();
    void charactersOutsideBasicPlaneStayWhole();
    void largeListSpansContinueRecords();
    void fullSheetOfRows();
    void tooManyRowsWritesNothing();
    void cancelTouchesNothing();
    void writeFailureKeepsEarlierFile_data();
    void writeFailureKeepsEarlierFile();
    void containerHoldsStreamExactly_data();
    void containerHoldsStreamExactly();
};

void ExportTest::writesListAsShown_data()
{
    QTest::addColumn<Table>("rows");
    QTest::addColumn<bool>("folderEndsInSeparator");
    QTest::addColumn<bool>("earlierFile");
    QTest::addColumn<QString>("note"); // a line after the target when something was cut

    // The last row holds texts that look like numbers, dates, formulas and booleans. They must
    // come back as text cells with each character kept, such as the zeros of 007 and the sign of
    // -0.
    const Table turkish = {
        {"TOPTANCI", "ÇAĞDAŞ GIDA ÜRÜNLERİ", "Şükrü Öğüt", "05321234567", "02125550011", "", "ığüşöç ĞÜŞİÖÇ", "",
         "0212 555 00 12", "", "TÜRKİYE", "İSTANBUL", "ŞİŞLİ", "34380", "info@cagdas.com.tr", "www.cagdas.com.tr",
         "Büyükdere Cad. No:7/3"},
        {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}, // a row of empty cells
        {"BAYİ", "007 LTD", "1.5", "01.02.2024", "=1+1", "+90 212", "'0", "TRUE", "1E5", "-0", "ÇORUM", "IĞDIR",
         "ÖDEMİŞ", "0", "x@y.z", "", "İÇ ANADOLU\tBÖLGESİ"},
    };
    QTest::newRow("Turkish letters, leading zeros, empty cells") << turkish << false << false << QString();
    QTest::newRow("empty list: headers only") << Table {} << false << false << QString();
    QTest::newRow("folder ending in a separator") << turkish << true << false << QString();
    QTest::newRow("replaces an earlier file") << turkish << false << true << QString();
    // Starts from the header texts so that the other cells are ordinary. The last one gets 40,000
    // characters, of which 32,767 may remain.
    QStringList longRow = kHeaders;
    longRow[16] = QString(40000, QChar(0x015E)); // more than a cell holds: cut, not a broken file
    QTest::newRow("over-long text")
        << Table {longRow} << false << false
        << "\r1 HÜCREDEKİ METİN BİR HÜCREYE SIĞMADIĞI İÇİN KISALTILDI (BİR HÜCRE EN ÇOK 32767 KARAKTER ALIR).";
    // Two long cells in each of two equal rows make the 4 in the note: it counts the cells that
    // were cut, not the distinct texts.
    longRow[2] = longRow[16];
    QTest::newRow("two over-long texts")
        << Table {longRow, longRow} << false << false
        << "\r4 HÜCREDEKİ METİN BİR HÜCREYE SIĞMADIĞI İÇİN KISALTILDI (BİR HÜCRE EN ÇOK 32767 KARAKTER ALIR).";
}

void ExportTest::writesListAsShown()
{
    QFETCH(Table, rows);
    QFETCH(bool, folderEndsInSeparator);
    QFETCH(bool, earlierFile);
    QFETCH(QString, note);
    QTemporaryDir dir;
    const QString folder = QDir::toNativeSeparators(dir.path());
    // Built with exactly one separator. The message must show this same path when the chosen
    // folder already ends in one.
    const QString target = folder + QDir::separator() + kFileName;
    if (earlierFile)
        writeFile(target, "an earlier export");
    auto model = modelOf(kHeaders, rows);

    testsupport::ScriptedDialogs dialogs;
    dialogs.folders << (folderEndsInSeparator ? folder + QDir::separator() : folder);
    QVERIFY(lists::ExportToSpreadsheet(nullptr, model.get(), int(kHeaders.size()), kFileName));

    QCOMPARE(dialogs.folderDialogTitles, QStringList {"AKTARIM İÇİN HEDEF SEÇİN"});
    QCOMPARE(dialogs.shown.size(), 1);
    // A cut text turns the icon into a warning, but the export still counts as done and returns
    // true.
    QCOMPARE(dialogs.last().icon, note.isEmpty() ? common::Icon::Information : common::Icon::Warning);
    QCOMPARE(dialogs.last().title, QString());
    QCOMPARE(dialogs.last().text, "AKTARIM İŞLEMİ TAMAMLANDI\rHEDEF:" + target + note);
    // Hidden files are listed too, so a temporary file left beside the target would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {kFileName});

    const QJsonObject book = readBack({"book", target});
    QCOMPARE(book["log"].toString(), QString());
    // xlrd reports BIFF8 as 80, and code page 1200 is UTF-16.
    QCOMPARE(book["biff"].toInt(), 80);
    QCOMPARE(book["codepage"].toInt(), 1200);
    const QJsonArray sheets = book["sheets"].toArray();
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets[0]["name"].toString(), QString("Sayfa1"));
    QCOMPARE(sheets[0]["rows"].toArray(), expectedCells(kHeaders, rows));
}

void ExportTest::charactersOutsideBasicPlaneStayWhole_data()
{
    // The expected rows are a column of their own because expectedDigest() does not cut texts the
    // way expectedCells() does.
    QTest::addColumn<Table>("rows");
    QTest::addColumn<Table>("expected"); // what xlrd must read, headers left out
    QTest::addColumn<QString>("note");

    // Distinct texts of emoji with letters of both widths before them, so that the string
    // table's record boundaries fall at every offset, inside pairs too.
    const QStringList emoji = {"😀", "📞", "🏢", "👍🏽", "🇹🇷"};
    Table many;
    for (int r = 0; r < 6000; ++r) {
        // Puts zero to three single units before the emoji, which are two or four units long, so
        // the pairs start at odd and even offsets. Row 5, for example, gets two Ş, one a and six
        // emoji, 19 units in all.
        QString text = QString(r % 3, QChar(u'Ş')) + QString(r % 2, QChar(u'a'));
        for (int i = 0; i <= r % 23; ++i)
            text += emoji[(r + i) % emoji.size()];
        many << QStringList {text, QString("ÇAĞRI %1 ☎").arg(r)};
    }
    QTest::newRow("emoji across the string table's records") << many << many << QString();

    const QString pair = QStringLiteral("😀");
    // 32,768 units: the cut at 32,767 would fall inside the last pair, which goes whole.
    QTest::newRow("over-long emoji text ending inside a pair")
        << Table {{pair.repeated(16384), "x"}} << Table {{pair.repeated(16383), "x"}}
        << "\r1 HÜCREDEKİ METİN BİR HÜCREYE SIĞMADIĞI İÇİN KISALTILDI (BİR HÜCRE EN ÇOK 32767 KARAKTER ALIR).";
    // Flags are two characters of two units each: 8,192 of them are 32,768 units, and the
    // cut keeps 8,191 whole flags rather than half of the last.
    const QString flag = QStringLiteral("🇹🇷");
    // 8,191 flags take 32,764 units. A cut that only kept surrogate pairs whole would stop at
    // 32,766 and leave half a flag at the end.
    QTest::newRow("over-long text of flags")
        << Table {{flag.repeated(8192), "x"}} << Table {{flag.repeated(8191), "x"}}
        << "\r1 HÜCREDEKİ METİN BİR HÜCREYE SIĞMADIĞI İÇİN KISALTILDI (BİR HÜCRE EN ÇOK 32767 KARAKTER ALIR).";
    // 32,769 units: the cut at 32,767 falls between two pairs and keeps both sides whole.
    QTest::newRow("over-long emoji text ending between pairs")
        << Table {{"A" + pair.repeated(16384), "x"}} << Table {{"A" + pair.repeated(16383), "x"}}
        << "\r1 HÜCREDEKİ METİN BİR HÜCREYE SIĞMADIĞI İÇİN KISALTILDI (BİR HÜCRE EN ÇOK 32767 KARAKTER ALIR).";
}

void ExportTest::charactersOutsideBasicPlaneStayWhole()
{
    QFETCH(Table, rows);
    QFETCH(Table, expected);
    QFETCH(QString, note);
    // The first header carries an emoji as well, so the header row is tested along with the data.
    const QStringList headers = {"FİRMA ADI 🏢", "NOT"};
    auto model = modelOf(headers, rows);
    QTemporaryDir dir;
    testsupport::ScriptedDialogs dialogs;
    dialogs.folders << dir.path();
    QVERIFY(lists::ExportToSpreadsheet(nullptr, model.get(), int(headers.size()), kFileName));
    const QString target = QDir::toNativeSeparators(QDir(dir.path()).filePath(kFileName));
    QCOMPARE(dialogs.last().text, "AKTARIM İŞLEMİ TAMAMLANDI\rHEDEF:" + target + note);

    const QJsonObject book = readBack({"digest", target});
    QCOMPARE(book["log"].toString(), QString());
    const QJsonObject sheet = book["sheets"].toArray().at(0).toObject();
    // One more than the data rows, for the header.
    QCOMPARE(sheet["nrows"].toInt(), int(expected.size()) + 1);
    QCOMPARE(sheet["sha256"].toString(), expectedDigest(headers, expected));
}

void ExportTest::largeListSpansContinueRecords()
{
    // Tens of thousands of rows of mostly distinct texts: the string table runs to many
    // CONTINUE records, with strings of both widths cut at their boundaries.
    const Table rows = generatedRows(20000, 7, 1, 40);
    auto model = modelOf(kHeaders, rows);
    QTemporaryDir dir;
    testsupport::ScriptedDialogs dialogs;
    dialogs.folders << dir.path();
    QVERIFY(lists::ExportToSpreadsheet(nullptr, model.get(), int(kHeaders.size()), kFileName));

    // The texts here have at most 40 characters, so none is cut and the generated rows can be
    // hashed as they are.
    const QJsonObject book = readBack({"digest", QDir(dir.path()).filePath(kFileName)});
    QCOMPARE(book["log"].toString(), QString());
    const QJsonObject sheet = book["sheets"].toArray().at(0).toObject();
    QCOMPARE(sheet["name"].toString(), QString("Sayfa1"));
    QCOMPARE(sheet["nrows"].toInt(), 20001);
    QCOMPARE(sheet["sha256"].toString(), expectedDigest(kHeaders, rows));
}

void ExportTest::fullSheetOfRows()
{
    // 65,536 rows in all, the most a sheet holds: a file of many megabytes, whose
    // allocation table no longer fits the container's header.
    const Table rows = generatedRows(65535, 11, 2, 14);
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(kFileName);
    // Calls the writer directly, without model or dialogs. Here the header is simply the first of
    // the rows, and it counts towards the limit.
    QVERIFY(lists::WriteXlsWorkbook(target, "Sayfa1", Table {kHeaders} + rows).ok());
    // A compound file header has room for 109 FAT sectors, each with 128 entries for sectors of
    // 512 bytes. That covers 7,143,424 bytes, so a larger file proves that the table did run past
    // the header.
    QVERIFY(QFileInfo(target).size() > 109 * 128 * 512);

    const QJsonObject book = readBack({"digest", target});
    QCOMPARE(book["log"].toString(), QString());
    const QJsonObject sheet = book["sheets"].toArray().at(0).toObject();
    QCOMPARE(sheet["nrows"].toInt(), 65536);
    QCOMPARE(sheet["ncols"].toInt(), 17);
    QCOMPARE(sheet["sha256"].toString(), expectedDigest(kHeaders, rows));
}

void ExportTest::tooManyRowsWritesNothing()
{
    // The cells have no items; the number of rows alone must be enough for the refusal.
    QStandardItemModel model(65536, 1); // with its header row one more than a sheet holds
    model.setHorizontalHeaderLabels({"FİRMA ADI"});
    QTemporaryDir dir;
    testsupport::ScriptedDialogs dialogs;
    dialogs.folders << dir.path();
    QVERIFY(!lists::ExportToSpreadsheet(nullptr, &model, 1, kFileName));

    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().icon, common::Icon::Warning);
    // The message has to name both the rows needed, 65537 with the header, and the limit of 65536.
    QVERIFY2(dialogs.last().text.contains("65537") && dialogs.last().text.contains("65536"),
             qPrintable(dialogs.last().text));
    // The refusal comes before the folder is asked for, so the folder queued above is not used.
    QVERIFY(dialogs.folderDialogTitles.isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());
    // The writer checks the limit for itself as well. This table has no separate header, so the
    // count is given in full.
    QCOMPARE(lists::WriteXlsWorkbook(QDir(dir.path()).filePath(kFileName), "Sayfa1", Table(65537, {"x"})).status,
             lists::XlsWriteStatus::TooManyRows);
    QVERIFY(QDir(dir.path()).isEmpty());
}

void ExportTest::cancelTouchesNothing()
{
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(kFileName);
    writeFile(target, "an earlier export");
    auto model = modelOf(kHeaders, {kHeaders});
    testsupport::ScriptedDialogs dialogs; // no folder queued: the choice is cancelled
    QVERIFY(!lists::ExportToSpreadsheet(nullptr, model.get(), int(kHeaders.size()), kFileName));

    QCOMPARE(dialogs.folderDialogTitles.size(), 1);
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().icon, common::Icon::Information);
    QCOMPARE(dialogs.last().title, QString());
    QCOMPARE(dialogs.last().text, QString("İŞLEM İPTAL EDİLDİ"));
    // Both the content and the list of files are checked: a cancelled export may neither change
    // the earlier file nor add another.
    QCOMPARE(contentOf(target), QByteArray("an earlier export"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {kFileName});
}

void ExportTest::writeFailureKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("read-only folder") << "readonly";
    QTest::newRow("file size limit, as a full disk") << "sizelimit";
    QTest::newRow("a folder in the way") << "folder";
}

// Each case makes the write fail in its own way, then shares the checks at the end: one error
// message, the target as it was, and nothing else in the folder. Permissions and limits are put
// back before those checks, because a failing check leaves the function at once.
void ExportTest::writeFailureKeepsEarlierFile()
{
    QFETCH(QString, failure);
    QTemporaryDir dir;
    const QString folder = QDir::toNativeSeparators(dir.path());
    const QString target = folder + QDir::separator() + kFileName;
    const QByteArray earlier = "an earlier export";
    if (failure == "folder")
        QVERIFY(QDir(folder).mkdir(kFileName));
    else
        writeFile(target, earlier);
    // Large enough to pass the 64 KiB limit below: about 28,800 non-empty texts of at least 5
    // characters make some 144,000 characters.
    auto model = modelOf(kHeaders, generatedRows(2000, 3, 5, 20));
    testsupport::ScriptedDialogs dialogs;
    dialogs.folders << folder;

    // Starts as true so that the final check fails unless an export really ran and reported
    // failure.
    bool exported = true;
    if (failure == "readonly") {
        // Without write permission on the folder no file can be created or replaced in it, though
        // it can still be listed and entered.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        QFile probe(QDir(folder).filePath("probe"));
        if (probe.open(QIODevice::WriteOnly)) { // privileges that ignore the folder's mode
            probe.remove();
            // Has to happen before QSKIP, which returns from the function; the temporary folder
            // needs write permission to remove its contents.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user may write into read-only folders");
        }
        exported = lists::ExportToSpreadsheet(nullptr, model.get(), int(kHeaders.size()), kFileName);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else if (failure == "sizelimit") {
        rlimit old {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        // Lowers the soft limit only. The hard limit stays as it was, so an ordinary user can
        // raise the soft one again afterwards.
        small.rlim_cur = 64 * 1024;
        // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails
        // with an error the exporter can report. It is ignored before the limit drops and restored
        // after the limit is back, so the default never meets the small limit.
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        exported = lists::ExportToSpreadsheet(nullptr, model.get(), int(kHeaders.size()), kFileName);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
    } else {
        exported = lists::ExportToSpreadsheet(nullptr, model.get(), int(kHeaders.size()), kFileName);
    }

    QVERIFY(!exported);
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().icon, common::Icon::Error);
    // Only the start of the message is compared, since the reason after the target differs from
    // case to case.
    QVERIFY2(dialogs.last().text.startsWith("AKTARIM DOSYASI KAYDEDİLEMEDİ\rHEDEF:" + target + "\r"),
             qPrintable(dialogs.last().text));
    if (failure == "folder")
        QVERIFY(QFileInfo(target).isDir());
    else
        QCOMPARE(contentOf(target), earlier);
    // Nothing half-written stays behind.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {kFileName});
}

void ExportTest::containerHoldsStreamExactly_data()
{
    QTest::addColumn<int>("size");
    // The sizes take different paths: 100 bytes lie below the 4096 mark and get padded, 8192 fill
    // 16 sectors of 512 with nothing over, and the last leaves 17 bytes in a final sector. That
    // last stream takes 49,153 sectors, so at least 385 FAT sectors where the header lists 109.
    QTest::newRow("short stream, padded to 4096") << 100;
    QTest::newRow("one sector exactly") << 8192;
    QTest::newRow("FAT sectors beyond the header") << 24 * 1024 * 1024 + 17;
}

void ExportTest::containerHoldsStreamExactly()
{
    QFETCH(int, size);
    // The buffer starts with undefined bytes, and the loop below fills each one. The size doubles
    // as the seed, so the content is the same on each run.
    QByteArray stream(size, Qt::Uninitialized);
    QRandomGenerator rng(size);
    for (int i = 0; i < size; ++i)
        stream[i] = char(rng.bounded(256));
    QTemporaryDir dir;
    const QString path = dir.filePath("container.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(lists::WriteCompoundFile(file, "Workbook", stream));
    // Closing flushes the data; the size check and the two outside readers need the complete file
    // on disk.
    file.close();
    QCOMPARE(file.size() % 512, 0);

    // The format keeps streams under 4096 bytes in a separate mini stream. Padding to 4096 puts a
    // short one among the ordinary sectors, so readers get the zeros back as part of it and the
    // size they report is 4096, not 100.
    const QByteArray expected = stream.size() < 4096 ? stream + QByteArray(4096 - stream.size(), '\0') : stream;
    const QJsonObject read = readBack({"stream", path, "Workbook"});
    QCOMPARE(read["log"].toString(), QString());
    QCOMPARE(read["size"].toInt(), int(expected.size()));
    QCOMPARE(read["sha256"].toString(),
             QString(QCryptographicHash::hash(expected, QCryptographicHash::Sha256).toHex()));

    // A second reader of the container, written by other hands.
    QProcess sevenZip;
    // The e command with -so writes the named stream to standard output, so no file is unpacked.
    // The program has to be on the search path; if it cannot be started, the wait returns false
    // and the test fails.
    sevenZip.start("7z", {"e", "-so", path, "Workbook"});
    QVERIFY(sevenZip.waitForFinished(120000));
    QCOMPARE(sevenZip.exitCode(), 0);
    QVERIFY(sevenZip.readAllStandardOutput() == expected);
}

QTEST_MAIN(ExportTest)
#include "tst_export.moc"
