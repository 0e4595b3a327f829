/*
 * Takes the records of a CSV or vCard file into a directory, one step calling the next. start
 * picks the file and readFile parses it; a CSV goes through openMapping, where its columns get
 * their roles, while cards go straight to plan. plan compares the records with the stored ones and
 * settles categories, askDuplicates collects the choices, summarise asks for the final word and
 * write feeds the target. The steps share m_source, m_plan, m_existing and m_rules; the plan
 * refers to records by index, and they are made again from the source when needed. No record
 * reaches the target before write.
 */
#include "lists/import.h"

#include "common/dialogs.h"
#include "common/settings.h"
#include "lists/busycursor.h"
#include "lists/csv.h"
#include "lists/csvcolumns.h"
#include "lists/logging.h"
#include "lists/texts.h"
#include "lists/vcard.h"
#include "store/turkish.h"
#include "ui/fixeddialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace lists {
namespace {

constexpr int kPreviewRows = 5;
constexpr int kListedLines = 15; // reasons and left-out texts the summary names one by one
// The folder of the last imported file, where the next file choice starts.
const QString kLastImportFolderKey = QStringLiteral("Import/LastFolder");

// Logs and tells the reason but does not finish the session: the caller still has to call
// end(false) and return.
void failed(QWidget* parent, const QString& reason)
{
    qCInfo(lcLists).noquote() << "import failed:" << reason;
    common::Message(parent, common::Icon::Error, texts::ImportTitle,
                    texts::ImportFailed.arg(reason) + u'\r' + texts::NothingChanged);
}

// A tab would be invisible in the window's text, so it is named; another separator is shown as
// itself.
QString separatorName(QChar c) { return c == u'\t' ? texts::TabName : QString(c); }

// A record in one line, for the duplicate window.
QString describe(const ContactFields& f, DirectoryKind kind)
{
    QStringList parts;
    // For companies FirmaAdi stands alone; otherwise it is joined with Ilgili1, and trimmed
    // removes the blank that is left over when one of them is empty.
    const QString name = kind == DirectoryKind::Companies ? f[column::FirmaAdi]
                                                          : (f[column::FirmaAdi] + u' ' + f[column::Ilgili1]).trimmed();
    if (!name.isEmpty())
        parts << name;
    for (int c : NumberFields(kind)) {
        if (!f[c].isEmpty())
            parts << f[c];
    }
    if (!f[column::Email].isEmpty())
        parts << f[column::Email];
    return parts.join(QStringLiteral(", "));
}

// The caller deletes the window when the work is over. The range of 1000 is a start value that
// cancelRequested replaces with its own total.
QProgressDialog* progressWindow(QWidget* parent, const QString& label)
{
    auto* progress = new QProgressDialog(label, texts::CancelButton, 0, 1000, parent);
    progress->setObjectName(QStringLiteral("ImportProgress"));
    progress->setWindowTitle(texts::ImportTitle);
    progress->setWindowModality(Qt::ApplicationModal);
    // Shown at once; by default Qt waits some seconds before such a window appears.
    progress->setMinimumDuration(0);
    // With closing and resetting off, the window stays up when the value reaches its maximum,
    // until the caller deletes it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    return progress;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAccessibleName(caption);
    // Push buttons in a dialog are auto-default otherwise, and Enter pressed in another control
    // could then set one off.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The records of the file, one at a time.
class CandidateSource {
public:
    virtual ~CandidateSource() = default;
    virtual size_t count() const = 0;
    // Has to give the same record for the same i each time: the plan keeps indexes, and later
    // steps ask for the record again.
    virtual ImportCandidate at(size_t i) const = 0;
};

namespace {

// Cards are all made while the file is parsed, so they are simply kept, and at hands out a copy.
class CardSource : public CandidateSource {
public:
    explicit CardSource(std::vector<ImportCandidate> cards) : m_cards(std::move(cards)) { }
    size_t count() const override { return m_cards.size(); }
    ImportCandidate at(size_t i) const override { return m_cards[i]; }

private:
    std::vector<ImportCandidate> m_cards;
};

// The rows stay in the file's text; a record is made of its row whenever it is needed.
class CsvSource : public CandidateSource {
public:
    CsvSource(CsvTable table, CsvCandidates make) : m_table(std::move(table)), m_make(std::move(make)) { }
    // The table must hold at least its header row, which is not a record and is not counted.
    size_t count() const override { return size_t(m_table.rowCount() - 1); }
    ImportCandidate at(size_t i) const override
    {
        // Record 0 is table row 1, since row 0 holds the headers.
        const auto r = qsizetype(i) + 1;
        return m_make.at(m_table.row(r), r);
    }

private:
    CsvTable m_table;
    CsvCandidates m_make;
};

} // namespace

ImportSession::ImportSession(QWidget* parent, ImportTarget target)
    : QObject(parent), m_parent(parent), m_target(std::move(target))
{
}

void ImportSession::start()
{
    const QString lastFolder = common::settings::Value(kLastImportFolderKey, QString());
    const QString path
        = common::Dialogs::get().openFile(m_parent, texts::ChooseImportFile, lastFolder, texts::ImportFilter);
    if (path.isEmpty()) {
        common::Message(m_parent, common::Icon::Information, QString(), texts::Cancelled);
        end(false);
        return;
    }
    // Remembered as soon as a file is chosen, so the next choice starts in this folder even when
    // reading the file fails.
    common::settings::SetValue(kLastImportFolderKey, QFileInfo(path).absolutePath());
    readFile(path);
}

void ImportSession::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failed(m_parent, texts::CannotRead.arg(path, file.errorString()));
        end(false);
        return;
    }
    // Refused before it is read: a file past this would hold the window and the memory.
    if (file.size() > kMaxImportBytes) {
        failed(m_parent, texts::FileTooLarge.arg(file.size() >> 20).arg(kMaxImportBytes >> 20));
        end(false);
        return;
    }
    const QByteArray data = file.readAll();
    // readAll has no failure result of its own: it returns what it got. Without this check a read
    // that broke off would pass for a shorter file.
    if (file.error() != QFileDevice::NoError) {
        failed(m_parent, texts::CannotRead.arg(path, file.errorString()));
        end(false);
        return;
    }
    // A file named as cards is read as cards, so that a damaged one is told as such.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Content or name is enough, so cards under some other suffix are read as cards too; whatever
    // matches neither is tried as CSV.
    if (LooksLikeVCards(data) || suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard")) {
        QProgressDialog* progress = progressWindow(m_parent, texts::Reading);
        // The reader reports its share in thousandths. The callback returns true to go on, hence
        // the negation of cancelRequested.
        VCardReadResult read
            = ReadVCards(data, m_target.kind, [&](int share) { return !cancelRequested(progress, share, 1000); });
        delete progress;
        // Looked at before ok, so that a reading the user stopped is told as cancelled and not as
        // a failure.
        if (read.stopped) {
            common::Message(m_parent, common::Icon::Information, QString(), texts::Cancelled);
            end(false);
            return;
        }
        if (!read.ok()) {
            failed(m_parent, read.error);
            end(false);
            return;
        }
        plan(std::make_shared<CardSource>(CandidatesFromVCards(std::move(read.contacts))));
        return;
    }
    CsvTable csv = ReadCsvTable(data);
    if (!csv.ok()) {
        failed(m_parent, csv.error);
        end(false);
        return;
    }
    openMapping(std::move(csv));
}

void ImportSession::openMapping(CsvTable table)
{
    // Held by the window until the import takes it on; only the rows shown are made.
    const auto held = std::make_shared<CsvTable>(std::move(table));
    const qsizetype rowCount = held->rowCount();
    const QStringList header = held->row(0);
    const QString remembered = common::settings::Value(m_target.mappingSettingKey, QString());
    const QVector<int> guessed
        = GuessCsvColumns(header, m_target.fieldNames, m_target.fallbackNames, remembered, m_target.kind);

    // Resizable: a file of sixty columns needs room, and the user decides how much.
    auto* window = new ui::PlainDialog(m_parent);
    window->setObjectName(QStringLiteral("ImportColumns"));
    window->setWindowTitle(texts::MappingCaption);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(window);
    auto* title = new QLabel(texts::MappingTitle, window);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* about
        = new QLabel(texts::MappingFile.arg(held->encoding, separatorName(held->separator)).arg(rowCount - 1), window);
    about->setObjectName(QStringLiteral("ImportFileInfo"));
    layout->addWidget(about);

    // One column of the preview per file column: its chooser above, the first rows below.
    const int columns = int(header.size());
    // With 3 records in the file 3 rows are shown, with 100 records 5. The header row is not
    // counted among them.
    const int shown = int(std::min<qsizetype>(rowCount - 1, kPreviewRows));
    QVector<QStringList> firstRows;
    for (int r = 0; r < shown; ++r)
        firstRows << held->row(r + 1);
    // Row 0 of the preview holds the choosers, so file row r + 1 is shown in preview row r + 1.
    auto* preview = new QTableWidget(shown + 1, columns, window);
    preview->setObjectName(QStringLiteral("ImportPreview"));
    preview->setAccessibleName(texts::MappingTitle);
    preview->setHorizontalHeaderLabels(header);
    preview->horizontalHeader()->setTextElideMode(Qt::ElideNone);
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->verticalHeader()->hide();
    // Tab goes through the choosers and on to the buttons, not cell by cell.
    preview->setTabKeyNavigation(false);
    QVector<QComboBox*> choosers;
    for (int c = 0; c < columns; ++c) {
        auto* chooser = new QComboBox(preview);
        chooser->setObjectName(QStringLiteral("ImportColumn%1").arg(c + 1));
        chooser->setAccessibleName(texts::MappingChooserName.arg(c + 1).arg(header[c]));
        // Each item carries its role as data, and that is what the import reads back. This one has
        // to stay first: index 0 is also the fallback when a guess matches no item.
        chooser->addItem(texts::NotImportedColumn, role::None);
        for (int f = 0; f < m_target.fieldLabels.size(); ++f)
            chooser->addItem(m_target.fieldLabels[f], f);
        chooser->addItem(texts::TypedNumberColumn, role::TypedNumber);
        chooser->addItem(texts::TypeColumn, role::TypeOf);
        const int guess = guessed.value(c, role::None);
        // A role of this sort is offered just in the column it was guessed for. A guess of 205,
        // for instance, gets the label of field 205 - 200 = 5.
        if (role::IsIfEmpty(guess))
            chooser->addItem(texts::IfEmptyColumn.arg(m_target.fieldLabels.value(guess - role::IfEmptyBase)), guess);
        // findData gives -1 for a role that is not in the list, and max turns that into item 0,
        // the column that is not imported.
        chooser->setCurrentIndex(std::max(0, chooser->findData(guess)));
        preview->setCellWidget(0, c, chooser);
        choosers << chooser;
        // value(c) gives an empty text where a row has fewer cells than the header.
        for (int r = 0; r < shown; ++r)
            preview->setItem(r + 1, c, new QTableWidgetItem(firstRows[r].value(c)));
    }
    preview->resizeColumnsToContents();
    preview->resizeRowsToContents();
    // Every header whole, however narrow its texts are.
    const QFontMetrics headerFont(preview->horizontalHeader()->font());
    for (int c = 0; c < columns; ++c) {
        const int needed = headerFont.horizontalAdvance(header[c]) + 4 * headerFont.averageCharWidth();
        if (preview->columnWidth(c) < needed)
            preview->setColumnWidth(c, needed);
    }
    layout->addWidget(preview, 1);

    auto* goOn = addContinueCancel(window, layout);
    // Reads the choosers, remembers the mapping and passes the table on to plan. The window is the
    // connection's context, so the handler goes when the window does.
    connect(goOn, &QPushButton::clicked, window, [this, window, choosers, held, header, remembered] {
        QVector<int> mapping;
        bool any = false;
        // A column that merely names types brings no data, so it does not count towards any: with
        // nothing else chosen there would be nothing to import.
        for (QComboBox* chooser : choosers) {
            mapping << chooser->currentData().toInt();
            any = any || role::IsField(mapping.last()) || role::IsIfEmpty(mapping.last())
                  || mapping.last() == role::TypedNumber;
        }
        if (!any) {
            common::Message(window, common::Icon::Error, QStringLiteral("UYARI"), texts::NoColumnMapped);
            // The window stays open, so the user can choose a column and continue.
            return;
        }
        common::settings::SetValue(m_target.mappingSettingKey, RememberCsvMapping(header, mapping, remembered));
        // Closing schedules the window's deletion for later, so the values captured here last
        // until the handler is through.
        window->close();
        // The table moves into the source without a copy of the file's text. The window shares
        // held until it is deleted, so an empty table is put in its place.
        auto source = std::make_shared<CsvSource>(std::move(*held), CsvCandidates(header, mapping, m_target.kind));
        *held = CsvTable();
        plan(std::move(source));
    });
    // As large as the preview wants, within the screen.
    const QRect screen
        = (m_parent && m_parent->screen() ? m_parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    int wanted = preview->verticalHeader()->width() + 2 * preview->frameWidth() + 24;
    for (int c = 0; c < columns; ++c)
        wanted += preview->columnWidth(c);
    // std::clamp needs an upper bound not below the lower one, which the inner max ensures: a
    // screen 1920 wide allows 1728, one 500 wide would give 450 and is raised to 480.
    window->resize(std::clamp(wanted, 480, std::max(480, screen.width() * 9 / 10)),
                   std::min(window->sizeHint().height() + 40, std::max(320, screen.height() * 9 / 10)));
    ui::NoDefaultButtons(window);
    window->setWindowModality(Qt::ApplicationModal);
    // show returns at once; the session goes on from the handler of one of the two buttons.
    window->show();
}

// Plans the import, asks about missing categories and records without one, plans again where the
// answers matter, and then turns to the duplicates.
void ImportSession::plan(std::shared_ptr<CandidateSource> source)
{
    m_source = std::move(source);
    ImportRules rules;
    rules.kind = m_target.kind;
    rules.storedForm = m_target.storedForm;
    rules.nameRequired = m_target.nameRequired;
    rules.fieldLabels = m_target.fieldLabels;
    rules.fieldLimits = m_target.fieldLimits;
    // A failure to load either list ends the session here, before anything is planned. The busy
    // cursor is gone by then, as leaving the try block destroys it before the handler runs.
    try {
        BusyCursor busy; // a large directory takes a moment to read
        m_existing = m_target.loadExisting();
        rules.categories = m_target.loadCategories();
    } catch (const std::exception& e) {
        failed(m_parent, QString::fromUtf8(e.what()));
        end(false);
        return;
    }
    const CandidateSource* records = m_source.get();
    const auto candidateAt = [records](size_t i) { return records->at(i); };
    // Planned at once as if the categories were all there: the answers below change the plan
    // only when a category is refused or records have none, and then it is made again.
    CategoryNeeds needs;
    {
        BusyCursor busy;
        m_plan = PlanImportCompact(m_source->count(), candidateAt, m_existing, rules, &needs);
    }
    QStringList refusedCategories;
    if (!needs.missing.isEmpty()) {
        // Made only with the user's consent, as the category window would.
        if (common::AskYesNo(m_parent, common::Icon::Question, texts::ImportTitle,
                             texts::CreateCategories.arg(needs.missing.join(u'\r')))) {
            m_newCategories = needs.missing;
        } else {
            refusedCategories = needs.missing;
        }
    }
    int withRefused = 0;
    if (!refusedCategories.isEmpty()) {
        // One flag per entry of categoryNames, so the names are compared once and not for each
        // record. With the second of two names refused, the flags are {false, true} and a record
        // of category 1 is counted; a negative category means none.
        std::vector<bool> refused;
        for (const QString& name : m_plan.categoryNames)
            refused.push_back(refusedCategories.contains(name));
        for (const PlannedRecord& r : m_plan.items)
            withRefused += r.category >= 0 && refused[size_t(r.category)] ? 1 : 0;
    }
    if (needs.without + withRefused > 0) {
        // A chooser of the categories there are; a name typed anew is made with the records.
        const QString question = withRefused > 0 ? texts::CategoryQuestionRefused.arg(needs.without + withRefused)
                                                 : texts::CategoryQuestion.arg(needs.without);
        // The directory's current category is suggested, else the first one there is; value(0)
        // gives an empty text when there are none.
        const QString initial
            = !m_target.currentCategory.isEmpty() ? m_target.currentCategory : rules.categories.value(0);
        const std::optional<QString> answer = common::Dialogs::get().chooseText(
            m_parent, texts::CategoryQuestionTitle, question, rules.categories, initial, true);
        // Upper case by Turkish rules, as in the comparison with the existing names below. A
        // cancelled question and a blank answer both end as an empty name.
        QString chosen = answer ? store::TurkishUpper(answer->trimmed()) : QString();
        if (!chosen.isEmpty() && m_target.storedForm) {
            // The name goes through storedForm inside a record that holds nothing else, so that
            // the category gets the form a record's own category field gets.
            ContactFields only;
            only[column::Kategori] = chosen;
            chosen = m_target.storedForm(only)[column::Kategori];
        }
        rules.categoryForMissing = chosen; // no answer: they are refused
        rules.categoryForRefused = chosen;
        bool exists = false;
        for (const QString& c : rules.categories)
            exists = exists || store::TurkishUpper(c) == chosen;
        // A typed name that neither exists nor is already agreed on joins the categories to be
        // made; write hands them to the target along with the records.
        if (!chosen.isEmpty() && !exists && !m_newCategories.contains(chosen))
            m_newCategories << chosen;
    }
    rules.refusedCategories = refusedCategories;
    // The agreed categories count as present from here on, for the second planning as well as for
    // itemAt.
    rules.categories += m_newCategories;
    // Planned again when a category was refused or records came without one, as their outcome
    // depends on the answers. Otherwise the first plan stands and just its list of missing
    // categories is brought up to date.
    if (!refusedCategories.isEmpty() || needs.without > 0) {
        BusyCursor busy;
        m_plan = PlanImportCompact(m_source->count(), candidateAt, m_existing, rules);
    } else {
        // The categories made since are missing no more.
        QSet<QString> made;
        for (const QString& c : m_newCategories)
            made.insert(store::TurkishUpper(c));
        m_plan.missingCategories.removeIf([&made](const QString& c) { return made.contains(c); });
    }
    // Kept because itemAt has to make a record under the same rules as the plan, or its texts
    // could differ from what was compared.
    m_rules = rules;
    if (!m_plan.missingCategories.isEmpty())
        RefuseMissingCategories(m_plan);
    askDuplicates(0);
}

// Makes the full record anew on each call, so callers keep the result in a variable instead of
// asking twice.
ImportItem ImportSession::itemAt(size_t i) const { return ItemOf(m_plan, i, m_source->at(i), m_rules); }

// Asks about the first open duplicate at or after from; the window's handler calls this again with
// the position behind the answered ones, until none is left and summarise takes over.
void ImportSession::askDuplicates(size_t from)
{
    std::vector<size_t> pending;
    for (size_t i = from; i < m_plan.items.size(); ++i) {
        if (m_plan.items[i].state == ImportState::Duplicate)
            pending.push_back(i);
    }
    if (pending.empty()) {
        summarise();
        return;
    }
    // Counted over the whole plan so that the numbering goes on from window to window: with
    // duplicates at items 2, 5 and 9 and from at 3, the window for item 5 says 2 of 3.
    int total = 0;
    int before = 0;
    for (size_t i = 0; i < m_plan.items.size(); ++i) {
        if (m_plan.items[i].state == ImportState::Duplicate) {
            ++total;
            if (i < pending.front())
                ++before;
        }
    }
    const size_t at = pending.front();
    const ImportItem item = itemAt(at);

    auto* window = new ui::FixedDialog(m_parent);
    window->setObjectName(QStringLiteral("ImportDuplicates"));
    window->setWindowTitle(texts::DuplicateCaption);
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    // A negative existing means the match is another record of this file, given by earlier;
    // otherwise existing is an index into m_existing.
    const bool inFile = item.existing < 0;
    QString about;
    if (inFile) {
        const ImportItem earlier = itemAt(size_t(item.earlier)); // made from the file once
        // The last texts go in with a single arg call, so a "%1" inside one of them is not taken
        // for the place of the next.
        about = texts::DuplicateInFileText.arg(item.candidate.origin)
                    .arg(total)
                    .arg(before + 1)
                    .arg(describe(item.stored, m_target.kind), earlier.candidate.origin,
                         describe(earlier.stored, m_target.kind));
    } else {
        about = texts::DuplicateText.arg(item.candidate.origin)
                    .arg(total)
                    .arg(before + 1)
                    .arg(describe(item.stored, m_target.kind),
                         describe(m_existing[size_t(item.existing)].fields, m_target.kind));
    }
    auto* text = new QLabel(about, window);
    text->setObjectName(QStringLiteral("ImportDuplicateText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* group = new QButtonGroup(window);
    auto* skip = new QRadioButton(texts::DuplicateSkip, window);
    skip->setObjectName(QStringLiteral("ImportSkip"));
    auto* update = new QRadioButton(inFile ? texts::DuplicateUpdateEarlier : texts::DuplicateUpdate, window);
    update->setObjectName(QStringLiteral("ImportUpdate"));
    auto* add = new QRadioButton(texts::DuplicateAdd, window);
    add->setObjectName(QStringLiteral("ImportAdd"));
    // The ids are the DuplicateChoice values themselves, so checkedId can be cast straight back in
    // the handler.
    group->addButton(skip, int(DuplicateChoice::Skip));
    group->addButton(update, int(DuplicateChoice::Update));
    group->addButton(add, int(DuplicateChoice::Add));
    // Preselected, so there is an answer from the start, and continuing without a choice leaves
    // the record out.
    skip->setChecked(true);
    layout->addWidget(skip);
    layout->addWidget(update);
    layout->addWidget(add);
    auto* forAll = new QCheckBox(texts::DuplicateForAll, window);
    forAll->setObjectName(QStringLiteral("ImportForAll"));
    layout->addWidget(forAll);
    auto* goOn = addContinueCancel(window, layout);
    connect(goOn, &QPushButton::clicked, window, [this, window, group, forAll, pending] {
        const auto choice = DuplicateChoice(group->checkedId());
        const size_t count = forAll->isChecked() ? pending.size() : 1;
        for (size_t k = 0; k < count; ++k)
            m_plan.items[pending[k]].choice = choice;
        // Goes on behind the last answered item: with items 5 and 9 open, a single answer
        // continues at 6, an answer for all at 10, where no duplicate is left.
        const size_t next = pending[count - 1] + 1;
        window->close();
        askDuplicates(next);
    });
    window->showModal();
}

// Builds the summary from the finished plan, so it has to run after the duplicate choices are
// made; they decide which records are written.
void ImportSession::summarise()
{
    const int duplicates = m_plan.count(ImportState::Duplicate);
    QStringList lines;
    lines << texts::SummaryNew.arg(m_plan.count(ImportState::New));
    if (duplicates > 0) {
        lines << texts::SummaryDuplicates.arg(duplicates)
                     .arg(m_plan.count(ImportState::Duplicate, DuplicateChoice::Skip))
                     .arg(m_plan.count(ImportState::Duplicate, DuplicateChoice::Update))
                     .arg(m_plan.count(ImportState::Duplicate, DuplicateChoice::Add));
    }
    const int refused = m_plan.count(ImportState::Refused);
    lines << texts::SummaryRefused.arg(refused);
    int listed = 0;
    for (const auto& [i, reason] : m_plan.reasons) {
        // listed goes on counting past the limit while the lines stop there: 20 reasons give 15
        // lines and a note of 5 more.
        if (listed++ < kListedLines)
            lines << QStringLiteral("  ") + m_source->at(i).origin + QStringLiteral(": ") + reason;
    }
    if (listed > kListedLines)
        lines << QStringLiteral("  ") + texts::SummaryMore.arg(listed - kListedLines);
    // Where the texts go, and what no field takes, of the records that are written.
    const ImportOverview overview = OverviewOf(m_plan);
    if (!overview.placed.isEmpty()) {
        lines << texts::SummaryPlaced;
        for (const ImportOverview::Source& source : overview.placed) {
            QStringList where;
            for (const auto& [field, records] : source.fields)
                where << texts::SummaryFieldCount.arg(m_target.fieldLabels.value(field)).arg(records);
            lines << QStringLiteral("  ")
                         + texts::SummaryPlacedLine.arg(source.source, where.join(QStringLiteral(", ")));
        }
    }
    if (!overview.left.isEmpty()) {
        lines << texts::SummaryNotImported;
        for (const ImportOverview::Left& left : overview.left) {
            lines << QStringLiteral("  ")
                         + (left.text ? texts::SummaryLeftLine : texts::SummaryLeftNotText)
                               .arg(left.source)
                               .arg(left.records);
        }
    }
    int cleaned = 0;
    for (const PlannedRecord& item : m_plan.items)
        cleaned += IsWritten(item) && item.cleaned;
    if (cleaned > 0)
        lines << texts::SummaryCleaned.arg(cleaned);
    // Everything was skipped or refused, so the summary is shown as plain information and there is
    // nothing to confirm.
    if (m_plan.toInsert() + m_plan.toUpdate() == 0) {
        common::Message(m_parent, common::Icon::Information, texts::ImportTitle,
                        lines.join(u'\r') + u'\r' + texts::NothingToImport + u'\r' + texts::NothingChanged);
        end(false);
        return;
    }
    m_intoAddress = false;
    // Texts without a field need a decision of their own, so the question offers three ways;
    // without such texts a yes or no is enough.
    if (overview.anyTextLeft()) {
        const int choice = common::Dialogs::get().askChoice(
            m_parent, common::Icon::Question, texts::ImportTitle,
            lines.join(u'\r') + u'\r' + texts::SummaryLeftQuestion,
            {texts::SummaryIntoAddress, texts::SummaryLeaveOut, texts::CancelButton});
        // Whatever is not one of the first two buttons counts as cancelling, a result outside the
        // list included.
        if (choice != 0 && choice != 1) {
            common::Message(m_parent, common::Icon::Information, QString(), texts::Cancelled);
            end(false);
            return;
        }
        m_intoAddress = choice == 0;
    } else if (!common::AskYesNo(m_parent, common::Icon::Question, texts::ImportTitle,
                                 lines.join(u'\r') + u'\r' + texts::SummaryQuestion)) {
        common::Message(m_parent, common::Icon::Information, QString(), texts::Cancelled);
        end(false);
        return;
    }
    write();
}

bool ImportSession::cancelRequested(QProgressDialog* progress, int done, int total)
{
    // A total of 0 would make the range 0 to 0, which Qt shows as a bar of unknown length, so the
    // maximum is at least 1.
    progress->setMaximum(std::max(total, 1));
    progress->setValue(done);
    // The work runs on the window's own thread, so a click on the cancel button arrives only if
    // events are handled here.
    QCoreApplication::processEvents();
    return progress->wasCanceled();
}

// Sorts the planned records into inserts, updates and completions, then lets the target fetch each
// one through the feed, so the finished records need not all be in memory together.
void ImportSession::write()
{
    // Which records are inserted and which update one; a record the file holds twice is
    // completed by the later ones when it is made.
    std::vector<size_t> insertItems;
    std::vector<size_t> updateItems;
    std::vector<std::pair<size_t, size_t>> completions; // earlier item, later item
    for (size_t i = 0; i < m_plan.items.size(); ++i) {
        const PlannedRecord& item = m_plan.items[i];
        const bool duplicate = item.state == ImportState::Duplicate;
        // Refused records and duplicates to be skipped match none of these branches and so are not
        // written.
        if (item.state == ImportState::New || (duplicate && item.choice == DuplicateChoice::Add))
            insertItems.push_back(i);
        else if (duplicate && item.choice == DuplicateChoice::Update && item.existing < 0)
            completions.emplace_back(size_t(item.earlier), i);
        else if (duplicate && item.choice == DuplicateChoice::Update)
            updateItems.push_back(i);
    }
    // Pairs of the same earlier item now lie together, as the search in insertAt needs, and within
    // them the later records keep the file's order, so the last one to fill a field wins.
    std::sort(completions.begin(), completions.end());
    // Swapping with an empty vector releases the memory, where clear would keep it reserved.
    if (updateItems.empty())
        std::vector<ExistingRecord>().swap(m_existing); // nothing of them is needed now
    // The file's texts replace a record's; a field the file leaves empty keeps what the record
    // holds, so an update never loses data the file does not have.
    auto fillIn = [](ContactFields& into, const ContactFields& from) {
        for (int c = 0; c < kRecordFields; ++c) {
            if (!from[c].isEmpty())
                into[c] = from[c];
        }
    };
    // What has no field goes after the address the record ends up with, so that an update
    // keeps the address the directory holds.
    auto withLeftOvers = [this](ContactFields& f, const ImportItem& item) {
        if (!m_intoAddress || item.candidate.left.empty())
            return;
        f[column::AcikAdres] = AddressWithLeftOvers(f[column::AcikAdres], item.candidate.left);
        // The longer address is put into the stored form again, since it was changed after the
        // record got that form.
        if (m_target.storedForm)
            f = m_target.storedForm(f);
    };
    // The feed's functions refer to this method's locals, so they can be used during
    // m_target.write and not after it.
    ImportFeed feed;
    feed.inserts = insertItems.size();
    feed.updates = updateItems.size();
    feed.insertAt = [&](size_t k, ContactFields& values, QString& consent) {
        const size_t i = insertItems[k];
        const ImportItem item = itemAt(i);
        values = item.stored;
        withLeftOvers(values, item);
        consent = item.candidate.consent;
        // The pair (i, 0) sorts before any completion of item i. With (2,5), (2,9) and (4,7), item
        // 2 starts at (2,5), takes (2,9) too and stops at (4,7).
        auto it = std::lower_bound(completions.begin(), completions.end(), std::pair<size_t, size_t>(i, 0));
        for (; it != completions.end() && it->first == i; ++it) {
            const ImportItem later = itemAt(it->second);
            // First the later record's fields, then its left-out texts, so these follow the
            // address that results from both records.
            fillIn(values, later.stored);
            withLeftOvers(values, later);
            // An empty consent in a later record leaves the earlier one's answer standing.
            if (!later.candidate.consent.isEmpty())
                consent = later.candidate.consent;
        }
    };
    feed.updateAt = [&](size_t k, qint64& kodu, ContactFields& values, QString& consent) {
        const ImportItem item = itemAt(updateItems[k]);
        const ExistingRecord& record = m_existing[size_t(item.existing)];
        // Starts from what the directory holds: a stored telephone number stays when the file has
        // just an e-mail address, and that address is added or replaces the old one.
        values = record.fields;
        fillIn(values, item.stored);
        withLeftOvers(values, item);
        kodu = record.kodu;
        consent = item.candidate.consent;
    };
    const size_t inserted = insertItems.size();
    const size_t updated = updateItems.size();
    QProgressDialog* progress = progressWindow(m_parent, texts::Writing);
    bool written = false;
    QString failure;
    try {
        written = m_target.write(m_newCategories, feed, [this, progress](int done, int total) {
            return !cancelRequested(progress, done, total);
        });
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    delete progress;
    if (!failure.isEmpty()) {
        failed(m_parent, failure);
        end(false);
        return;
    }
    // The target returned false without an exception, which is told as an import that was stopped.
    if (!written) {
        common::Message(m_parent, common::Icon::Information, texts::ImportTitle,
                        texts::ImportStopped + u'\r' + texts::NothingChanged);
        end(false);
        return;
    }
    qCInfo(lcLists) << "import wrote" << inserted << "new and" << updated << "updated records";
    // refresh may be unset; it is told whether categories were agreed on to be made, as these
    // change more than the records.
    if (m_target.refresh)
        m_target.refresh(!m_newCategories.isEmpty());
    common::Message(m_parent, common::Icon::Information, texts::ImportTitle,
                    texts::ImportDone.arg(inserted).arg(updated));
    end(true);
}

// Wires the cancel button itself, the same for both windows, and returns the continue button for
// the caller to connect.
QPushButton* ImportSession::addContinueCancel(QWidget* window, QBoxLayout* layout)
{
    auto* buttons = new QHBoxLayout;
    auto* goOn = button(window, "ImportContinue", texts::ContinueButton);
    auto* cancel = button(window, "ImportCancel", texts::CancelButton);
    buttons->addStretch();
    buttons->addWidget(goOn);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, window, [this, window] {
        window->close();
        common::Message(m_parent, common::Icon::Information, QString(), texts::Cancelled);
        end(false);
    });
    return goOn;
}

void ImportSession::end(bool written)
{
    // The signal goes out while the session still exists. deleteLater waits for the event loop, so
    // the method that called end can return normally, but it should start no further step.
    emit finished(written);
    deleteLater();
}

} // namespace lists
