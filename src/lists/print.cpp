/*
 * Turns the table on screen into a snapshot, lays it out on landscape pages and paints them for
 * preview, printer or PDF. ShownList copies headers and cell texts out of the view's model, so
 * later changes in the view don't reach an open print window. PaintList is the path shared by the
 * three outputs: it sets up the page, measures with layOut, then draws with paintRow. Measuring
 * and drawing must agree on font, padding, line breaks and wrapping, or text would outgrow its
 * row. PrintList opens the window that holds the snapshot and runs printing and saving.
 */
#include "lists/print.h"

#include "common/appfolder.h"
#include "common/clock.h"
#include "common/dialogs.h"
#include "common/settings.h"
#include "lists/busycursor.h"
#include "lists/export.h"
#include "lists/logging.h"
#include "lists/texts.h"
#include "lists/xlsworkbook.h"
#include "ui/fixeddialog.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace lists {
namespace {

constexpr qreal kBodyPoints = 7.5;
constexpr qreal kHeadPoints = 10;
constexpr int kMeasuredRows = 2000; // rows measured for the columns' widths; the rest wrap
// Settings key of the folder savePdf offers first; it is written only after a save that succeeded.
const QString kLastFolderKey = QStringLiteral("Export/LastFolder");

// Words stay whole where they fit; a word wider than its column breaks rather than being cut.
QTextOption wrapping()
{
    QTextOption o(Qt::AlignLeft | Qt::AlignTop);
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return o;
}

// Prepares line breaks for Qt's text layout, which breaks at the line separator character and not
// at a plain newline. The pair \r\n is folded first, so that it gives one break.
QString lined(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\n', QChar::LineSeparator);
    return t;
}

// Result of layOut, in the device's own pixels. The vector rows holds one height per list row, and
// pageStarts begins with 0 even for an empty list, which therefore still prints one page with its
// head.
struct Layout {
    qreal width = 0, height = 0;
    qreal padding = 0;
    qreal headHeight = 0;    // office, list, date, count and page
    qreal columnsHeight = 0; // the header row
    QVector<qreal> columns;
    QVector<qreal> rows;
    QVector<int> pageStarts; // first row of each page
};

// Height a cell needs at the given column width, padding included. A text without line breaks that
// fits on one line skips the costly QTextLayout, which matters because this runs for every cell of
// the list.
qreal cellHeight(const QFontMetricsF& fm, const QFont& font, QPaintDevice& device, const QString& text, qreal width,
                 qreal padding)
{
    // At least one pixel, so that a column narrower than its padding still gives the layout a
    // positive width.
    const qreal room = std::max<qreal>(width - 2 * padding, 1);
    if (!text.contains(u'\n') && fm.horizontalAdvance(text) <= room)
        return fm.height() + 2 * padding;
    QTextLayout layout(lined(text), font, &device);
    layout.setTextOption(wrapping());
    qreal height = 0;
    layout.beginLayout();
    // createLine gives an invalid line once the text is used up. Each line needs its width before
    // the next is created, since the width decides where the next one starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        height += line.height();
    }
    layout.endLayout();
    return std::max(height, fm.height()) + 2 * padding;
}

// Works in a fixed order: column widths, then the heights that follow from them, then the page
// breaks that follow from the heights. Orientation and margins must be set on the device
// beforehand, because its width and height are read here.
Layout layOut(QPaintDevice& device, const PrintedList& list, const QFont& body, const QFont& bold, const QFont& head)
{
    Layout l;
    l.width = device.width();
    l.height = device.height();
    const QFontMetricsF fm(body, &device);
    const QFontMetricsF fmBold(bold, &device);
    const QFontMetricsF fmHead(head, &device);
    l.padding = fm.averageCharWidth() * 0.5;
    // Two lines in the head font plus a gap of 0.8 body lines before the header row; PaintList
    // places its two head lines by the same measure.
    l.headHeight = fmHead.height() * 2 + fm.height() * 0.8;

    const int columns = int(list.headers.size());
    // Each column as wide as its texts want (a long one at most a quarter of the line), and at
    // least as wide as its longest word, so that a number never breaks; what is missing comes off
    // the columns that can wrap.
    QVector<qreal> natural(columns, 0), least(columns, 0);
    auto longestWord = [](const QFontMetricsF& m, const QString& text) {
        qreal w = 0;
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            w = std::max(w, m.horizontalAdvance(word));
        return w;
    };
    const int measured = int(std::min<qsizetype>(list.rows.size(), kMeasuredRows));
    for (int c = 0; c < columns; ++c) {
        qreal w = fmBold.horizontalAdvance(list.headers[c]);
        qreal word = longestWord(fmBold, list.headers[c]);
        for (int r = 0; r < measured; ++r) {
            // A row shorter than the headers gives an empty text here, and the reference keeps
            // that temporary alive.
            const QString& text = list.rows[r].value(c);
            w = std::max(w, fm.horizontalAdvance(text));
            word = std::max(word, longestWord(fm, text));
        }
        // On a line of 1000 with padding 4, a text 400 wide asks for 250 + 8 = 258.
        natural[c] = std::min(w, l.width / 4) + 2 * l.padding;
        // The longest word counts up to an eighth of the line: a word 200 wide on a line of 1000
        // gives 125 + 8 = 133. Capping at natural keeps the difference natural - least from going
        // negative when room is shared out below.
        least[c] = std::min(std::min(word, l.width / 8) + 2 * l.padding, natural[c]);
    }
    qreal total = 0, totalLeast = 0;
    for (int c = 0; c < columns; ++c) {
        total += natural[c];
        totalLeast += least[c];
    }
    l.columns = natural;
    if (total > 0 && total <= l.width) {
        // Everything fits, so the spare room is spread in proportion: columns of 200 and 300 on a
        // line of 1000 become 400 and 600.
        for (qreal& w : l.columns)
            w = w * l.width / total;
    } else if (totalLeast >= l.width) {
        // Even the least widths fill or exceed the line, so all shrink by one factor: ten columns
        // of 125 on a line of 1000 become 100 each.
        for (int c = 0; c < columns; ++c)
            l.columns[c] = least[c] * l.width / totalLeast;
    } else if (total > 0) {
        const qreal room = l.width - totalLeast;
        const qreal wanted = total - totalLeast;
        for (int c = 0; c < columns; ++c)
            l.columns[c] = least[c] + (natural[c] - least[c]) * room / wanted;
    }
    l.columnsHeight = 0;
    for (int c = 0; c < columns; ++c)
        l.columnsHeight
            = std::max(l.columnsHeight, cellHeight(fmBold, bold, device, list.headers[c], l.columns[c], l.padding));

    l.rows.reserve(list.rows.size());
    for (const QStringList& row : list.rows) {
        // A row of empty cells still takes the height of one text line.
        qreal h = fm.height() + 2 * l.padding;
        for (int c = 0; c < columns; ++c)
            h = std::max(h, cellHeight(fm, body, device, row.value(c), l.columns[c], l.padding));
        l.rows << h;
    }
    const qreal top = l.headHeight + l.columnsHeight;
    l.pageStarts << 0;
    qreal y = top;
    for (int r = 0; r < l.rows.size(); ++r) {
        // A row that would cross the bottom opens a new page unless it is already the first on its
        // page; without that second test an overtall row would leave a page without rows before
        // it. With height 100, top 20 and three rows of 30, the third would end at 110, so
        // pageStarts becomes 0, 2.
        if (y + l.rows[r] > l.height && r > l.pageStarts.last()) {
            l.pageStarts << r;
            y = top;
        }
        y += l.rows[r];
    }
    return l;
}

// Draws one row of cells from left to right with the font and pen the caller has set. That font
// must be the one the row was measured with: bold for the header row, body for the others.
void paintRow(QPainter& p, const Layout& l, qreal y, qreal h, const QStringList& texts)
{
    qreal x = 0;
    for (int c = 0; c < l.columns.size(); ++c) {
        // Padding comes off both sides, leaving the same room in which cellHeight wrapped the
        // text.
        const QRectF cell(x + l.padding, y + l.padding, l.columns[c] - 2 * l.padding, h - 2 * l.padding);
        p.drawText(cell, lined(texts.value(c)), wrapping());
        x += l.columns[c];
    }
}

} // namespace

// Without a model the result has only office, title and time. Rows follow the order of the view's
// own model, so a sorting or filtering proxy set on the view is respected.
PrintedList ShownList(const QTableView& view, const QString& title)
{
    PrintedList list;
    list.office = common::settings::Firma();
    list.title = title;
    list.when = common::now();
    const QAbstractItemModel* model = view.model();
    const QHeaderView* header = view.horizontalHeader();
    if (!model)
        return list;
    QVector<int> columns;
    // Walks the visual positions and maps each to its model column, so that columns the user has
    // moved print where they are seen. Hidden and zero-width ones drop out.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
            continue;
        columns << logical;
        list.headers << model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        list.widths << header->sectionSize(logical);
    }
    const int rows = model->rowCount();
    list.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        row.reserve(columns.size());
        for (int c : columns)
            row << model->data(model->index(r, c), Qt::DisplayRole).toString();
        list.rows << row;
    }
    return list;
}

// Works on any paged device and sets landscape and 10 mm margins itself, whatever was chosen
// before. Both come before the painter begins, so that they already hold for the first page.
bool PaintList(QPagedPaintDevice& device, const PrintedList& list)
{
    device.setPageOrientation(QPageLayout::Landscape);
    device.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    QPainter p;
    if (!p.begin(&device))
        return false;
    QFont body = p.font();
    // Sizes in points keep the text equally large on paper at any device resolution.
    body.setPointSizeF(kBodyPoints);
    QFont bold = body;
    bold.setBold(true);
    QFont head = body;
    head.setPointSizeF(kHeadPoints);
    head.setBold(true);
    const Layout l = layOut(device, list, body, bold, head);
    const int pages = int(l.pageStarts.size());
    const QString date
        = QLocale(QLocale::Turkish, QLocale::Turkey).toString(list.when, QStringLiteral("dd.MM.yyyy HH:mm"));
    const QString count = texts::PrintCount.arg(list.rows.size());
    const QFontMetricsF fmHead(head, &device);
    // A pen of width 0 is cosmetic: it draws one device pixel wide at any scale.
    const QPen line(QColor(150, 150, 150), 0);
    for (int page = 0; page < pages; ++page) {
        // The first page is open once the painter has begun, so a new one is asked for only
        // between pages.
        if (page > 0)
            device.newPage();
        // The head of every page: whose list, which, when, how many, which page.
        p.setFont(head);
        // The rules under the rows leave the grey pen set, so black has to be restored for each
        // page head, as it is for each row below.
        p.setPen(Qt::black);
        const QRectF first(0, 0, l.width, fmHead.height());
        const QRectF second(0, fmHead.height(), l.width, fmHead.height());
        p.drawText(first, Qt::AlignLeft | Qt::AlignVCenter, list.office);
        p.drawText(first, Qt::AlignRight | Qt::AlignVCenter, date);
        p.setFont(bold);
        p.drawText(second, Qt::AlignLeft | Qt::AlignVCenter, list.title + QStringLiteral("   ") + count);
        p.drawText(second, Qt::AlignRight | Qt::AlignVCenter, texts::PrintPage.arg(page + 1).arg(pages));
        qreal y = l.headHeight;
        p.fillRect(QRectF(0, y, l.width, l.columnsHeight), QColor(225, 225, 225));
        paintRow(p, l, y, l.columnsHeight, list.headers);
        y += l.columnsHeight;
        p.setPen(line);
        p.drawLine(QPointF(0, y), QPointF(l.width, y));
        p.setFont(body);
        // With page starts 0, 40 and 75 and 100 rows, the second page takes rows 40 to 74 and the
        // last one 75 to 99.
        const int end = page + 1 < pages ? l.pageStarts[page + 1] : int(list.rows.size());
        for (int r = l.pageStarts[page]; r < end; ++r) {
            p.setPen(Qt::black);
            paintRow(p, l, y, l.rows[r], list.rows[r]);
            y += l.rows[r];
            p.setPen(line);
            p.drawLine(QPointF(0, y), QPointF(l.width, y));
        }
    }
    return p.end();
}

// The painting runs inside WriteWholeFile, which hands over the device to write to and takes
// PaintList's result as the callback's answer.
QString WriteListPdf(const QString& path, const PrintedList& list)
{
    bool painted = false;
    const XlsWriteResult result = WriteWholeFile(path, [&](QIODevice& out) {
        QPdfWriter writer(&out);
        writer.setTitle(list.title);
        writer.setCreator(list.office);
        writer.setPageSize(QPageSize(QPageSize::A4));
        painted = PaintList(writer, list);
        return painted;
    });
    if (result.ok())
        return QString();
    // An empty return means success, so a failure without a system text must still give words of
    // its own.
    return result.systemText.isEmpty() ? texts::WriteError : result.systemText;
}

namespace {

// Preview window over one snapshot and one printer. The preview and the print dialog work on the
// same m_printer, while saving as PDF goes through a separate QPdfWriter.
class PrintWindow : public ui::PlainDialog {
public:
    PrintWindow(QWidget* parent, PrintedList list, const QString& pdfName)
        : ui::PlainDialog(parent), m_list(std::move(list)), m_pdfName(pdfName),
          m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
    {
        // From here on the list is read through m_list, since the constructor's parameter has been
        // moved from.
        setObjectName(QStringLiteral("PrintPreview"));
        setWindowTitle(texts::PrintCaption + QStringLiteral(" - ") + m_list.title);
        // The window is created with new and nobody keeps the pointer; closing it frees it.
        setAttribute(Qt::WA_DeleteOnClose);
        setSizeGripEnabled(true);
        m_printer->setPageOrientation(QPageLayout::Landscape);
        m_printer->setDocName(m_list.title);
        auto* layout = new QVBoxLayout(this);
        m_preview = new QPrintPreviewWidget(m_printer.get(), this);
        m_preview->setObjectName(QStringLiteral("PrintPreviewPages"));
        m_preview->setAccessibleName(texts::PrintCaption);
        // The preview asks again whenever it has to rebuild its pages, and each time the whole
        // list is laid out and painted anew.
        connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
            BusyCursor busy;
            PaintList(*printer, m_list);
        });
        layout->addWidget(m_preview, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto add = [&](const char* name, const QString& caption, void (PrintWindow::*run)()) {
            auto* b = new QPushButton(caption, this);
            b->setObjectName(QLatin1String(name));
            b->setAccessibleName(caption);
            // Buttons in a dialog are otherwise auto-default, and Enter could set off printing.
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, run);
            buttons->addWidget(b);
        };
        add("PrintNow", texts::PrintButton, &PrintWindow::print);
        add("PrintPdf", texts::PrintPdfButton, &PrintWindow::savePdf);
        add("PrintClose", texts::PrintCloseButton, &PrintWindow::closeNow);
        layout->addLayout(buttons);
        resize(1000, 700);
    }

    // Wraps close(), which returns a bool, in the void signature the add helper expects.
    void closeNow() { close(); }

private:
    // The dialog changes m_printer directly. PaintList then sets landscape and margins again, so
    // those two don't depend on the dialog.
    void print()
    {
        QPrintDialog dialog(m_printer.get(), this);
        dialog.setWindowTitle(texts::PrintCaption);
        if (dialog.exec() != QDialog::Accepted)
            return;
        BusyCursor busy;
        if (!PaintList(*m_printer, m_list))
            common::Message(this, common::Icon::Error, QString(), texts::PrintFailed);
    }
    void savePdf()
    {
        common::Dialogs& dialogs = common::Dialogs::get();
        const QString folder = common::settings::Value(kLastFolderKey, QString());
        QString path
            = dialogs.saveFile(this, texts::PrintPdfButton,
                               folder.isEmpty() ? m_pdfName : common::JoinPath(folder, m_pdfName), texts::PdfFilter);
        if (path.isEmpty())
            return;
        // The suffix comes before the checks below, because adding it can turn the chosen name
        // into that of another existing file or folder.
        path = QDir::toNativeSeparators(WithSuffix(path, QStringLiteral("pdf")));
        if (QFileInfo(path).isDir()) {
            dialogs.message(this, common::Icon::Error, QString(), texts::TargetIsFolder.arg(path));
            return;
        }
        if (QFileInfo::exists(path)
            && !dialogs.askYesNo(this, common::Icon::Question, QString(), texts::ReplaceFile.arg(path)))
            return;
        QString failure;
        {
            // The inner scope ends the busy cursor before a message waits for the user.
            BusyCursor busy;
            failure = WriteListPdf(path, m_list);
        }
        if (!failure.isEmpty()) {
            qCInfo(lcLists).noquote() << "pdf" << path << "failed:" << failure;
            dialogs.message(this, common::Icon::Error, QString(),
                            texts::WriteFailed + u'\r' + texts::Target + path + u'\r' + failure + u'\r'
                                + texts::EarlierFileKept);
            return;
        }
        common::settings::SetValue(kLastFolderKey, QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
        dialogs.message(this, common::Icon::Information, QString(), texts::PdfSaved + u'\r' + texts::Target + path);
    }

    PrintedList m_list;
    QString m_pdfName;
    std::unique_ptr<QPrinter> m_printer;
    QPrintPreviewWidget* m_preview = nullptr;
};

} // namespace

// Does nothing without a view. The snapshot is complete before the window exists, and show()
// returns at once, so the caller goes on while the window blocks input to the rest of the
// application.
void PrintList(QWidget* parent, const QTableView* view, const QString& title, const QString& pdfName)
{
    if (!view)
        return;
    PrintedList list;
    {
        BusyCursor busy;
        list = ShownList(*view, title);
    }
    auto* window = new PrintWindow(parent, std::move(list), pdfName);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
}

} // namespace lists
