#include "archive.h"

#include "snapshot.h"
#include "texts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace backup {

QString describeFailure(const ArchiveResult& r, bool restoring)
{
    QString reason;
    switch (r.error) {
    case ArchiveError::None: return {};
    case ArchiveError::Unreadable: reason = texts::ReasonUnreadable.arg(r.detail); break;
    case ArchiveError::Snapshot: reason = texts::ReasonSnapshot.arg(r.detail); break;
    case ArchiveError::Write: reason = texts::ReasonWrite.arg(r.detail); break;
    case ArchiveError::ExistingNotArchive: reason = texts::ReasonExistingNotArchive.arg(r.detail); break;
    case ArchiveError::NothingToBackup: reason = texts::ReasonNothingToBackup; break;
    case ArchiveError::WrongPassword: reason = texts::ReasonWrongPassword; break;
    case ArchiveError::Damaged: reason = texts::ReasonDamaged; break;
    case ArchiveError::UnsafeEntry: reason = texts::ReasonUnsafeEntry.arg(r.detail); break;
    case ArchiveError::Staging: reason = texts::ReasonStaging.arg(r.detail); break;
    case ArchiveError::Server: reason = texts::ReasonServer.arg(r.detail); break;
    case ArchiveError::Move: return texts::RestoreIncomplete + QLatin1Char('\n') + texts::ReasonMove.arg(r.detail);
    }
    return (restoring ? texts::RestoreFailed : texts::BackupFailed) + QLatin1Char('\n') + reason;
}

namespace {

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

const char* const companionSuffixes[] = {"-journal", "-wal", "-shm"};

struct SourceFile {
    QString entryName;   // relative, '/'-separated
    QString readPath;    // the file itself or its snapshot
    mode_t mode = 0644;
};

int progressPercent(double fraction)
{
    return qBound(0, int(fraction * 100.0), 100);
}

struct ZipProgress {
    const ProgressFunction* callback;
    int last = -1;
};

void zipProgress(zip_t*, double fraction, void* state)
{
    auto* p = static_cast<ZipProgress*>(state);
    const int percent = progressPercent(fraction);
    if (percent != p->last && *p->callback) {
        p->last = percent;
        (*p->callback)(percent);
    }
}

}  // namespace

ArchiveResult compressFolder(const CompressRequest& request, const ProgressFunction& progress)
{
    const QString source = cleanAbsolute(request.sourceFolder);
    const QString archivePath = cleanAbsolute(request.archivePath);
    QSet<QString> excluded{archivePath};
    for (const QString& f : request.excludedFiles)
        excluded.insert(cleanAbsolute(f));

    // Gather the regular files; sockets, pipes and broken links cannot be archived and
    // would only stall the backup.
    QStringList relative;
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir sourceDir(source);
    while (it.hasNext()) {
        const QString path = QDir::cleanPath(it.next());
        if (excluded.contains(path))
            continue;
        const QString rel = sourceDir.relativeFilePath(path);
        if (rel.startsWith(StagingPrefix))
            continue;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        relative << rel;
    }
    relative.sort();

    QSet<QString> databases;
    for (const QString& rel : relative) {
        if (isSqliteDatabase(sourceDir.filePath(rel)))
            databases.insert(rel);
    }

    std::unique_ptr<QTemporaryDir> snapshots;
    std::vector<SourceFile> files;
    for (const QString& rel : relative) {
        // A database's journal or WAL belongs to its live state; the snapshot already holds
        // every committed page, and a stale journal beside it would damage it on restore.
        bool companion = false;
        for (const char* suffix : companionSuffixes) {
            const QString s = QLatin1String(suffix);
            if (rel.endsWith(s) && databases.contains(rel.chopped(s.size())))
                companion = true;
        }
        if (companion)
            continue;

        const QString path = sourceDir.filePath(rel);
        QFile check(path);
        if (!check.open(QIODevice::ReadOnly))
            return {ArchiveError::Unreadable, QDir::toNativeSeparators(path)};
        check.close();
        struct stat st;
        ::stat(QFile::encodeName(path).constData(), &st);

        SourceFile f{rel, path, mode_t(st.st_mode & 07777)};
        if (databases.contains(rel)) {
            if (!snapshots) {
                snapshots = std::make_unique<QTemporaryDir>();
                if (!snapshots->isValid())
                    return {ArchiveError::Snapshot, QDir::toNativeSeparators(path)};
            }
            f.readPath = snapshots->filePath(QString::number(files.size()) + QStringLiteral(".db"));
            QString why;
            if (!snapshotDatabase(path, f.readPath, &why))
                return {ArchiveError::Snapshot, QDir::toNativeSeparators(path)};
        }
        files.push_back(f);
    }
    if (files.empty())
        return {ArchiveError::NothingToBackup, {}};

    const bool existed = QFileInfo::exists(archivePath);
    int zerr = 0;
    zip_t* za = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE, &zerr);
    if (!za) {
        if (existed && (zerr == ZIP_ER_NOZIP || zerr == ZIP_ER_INCONS))
            return {ArchiveError::ExistingNotArchive, QDir::toNativeSeparators(archivePath)};
        return {ArchiveError::Write, QDir::toNativeSeparators(archivePath)};
    }
    auto abandon = [&](ArchiveResult r) {
        zip_discard(za);
        if (!existed)
            QFile::remove(archivePath);
        return r;
    };

    for (const SourceFile& f : files) {
        zip_source_t* src = zip_source_file(za, QFile::encodeName(f.readPath).constData(), 0, -1);
        if (!src)
            return abandon({ArchiveError::Unreadable, QDir::toNativeSeparators(sourceDir.filePath(f.entryName))});
        const zip_int64_t idx = zip_file_add(za, f.entryName.toUtf8().constData(), src,
                                             ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(src);
            return abandon({ArchiveError::Write, QDir::toNativeSeparators(archivePath)});
        }
        const zip_uint64_t i = zip_uint64_t(idx);
        if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 6) != 0
            || zip_file_set_encryption(za, i, ZIP_EM_AES_256, request.password.toUtf8().constData()) != 0
            || zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFREG | f.mode) << 16) != 0)
            return abandon({ArchiveError::Write, QDir::toNativeSeparators(archivePath)});
    }

    ZipProgress state{&progress};
    zip_register_progress_callback_with_state(za, 0.005, zipProgress, nullptr, &state);
    // libzip writes everything to a temporary file beside the archive and renames it over
    // the archive only when all went well; a failure leaves an earlier archive untouched.
    if (zip_close(za) != 0) {
        const zip_error_t* e = zip_get_error(za);
        const int code = zip_error_code_zip(e);
        ArchiveResult r{ArchiveError::Write, QDir::toNativeSeparators(archivePath)};
        if (code == ZIP_ER_READ || code == ZIP_ER_OPEN)
            r = {ArchiveError::Unreadable, QDir::toNativeSeparators(source)};
        return abandon(r);
    }
    if (!QFileInfo::exists(archivePath))
        return {ArchiveError::Write, QDir::toNativeSeparators(archivePath)};
    if (progress && state.last != 100)
        progress(100);
    return {};
}

namespace {

bool isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    const QString clean = QDir::cleanPath(name);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"))
        && !QDir::isAbsolutePath(clean) && clean != QLatin1String(".");
}

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};

ArchiveResult readFailure(int code)
{
    if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
        return {ArchiveError::WrongPassword, {}};
    return {ArchiveError::Damaged, {}};
}

}  // namespace

ArchiveResult restoreArchive(const RestoreRequest& request, const ProgressFunction& progress)
{
    const QString dest = cleanAbsolute(request.destinationFolder);
    int zerr = 0;
    std::unique_ptr<zip_t, ZipCloser> za(
        zip_open(QFile::encodeName(request.archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!za)
        return {ArchiveError::Damaged, {}};
    zip_set_default_password(za.get(), request.password.toUtf8().constData());

    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    struct Entry {
        zip_uint64_t index;
        QString name;
        zip_uint64_t size;
        bool directory;
        time_t mtime;
    };
    std::vector<Entry> entries;
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return {ArchiveError::Damaged, {}};
        const QString name = QString::fromUtf8(st.name);
        if (!isSafeEntryName(name))
            return {ArchiveError::UnsafeEntry, name};
        const bool dir = name.endsWith(QLatin1Char('/'));
        const QString clean = QDir::cleanPath(name);
        if (request.skippedEntries.contains(clean))
            continue;
        entries.push_back({zip_uint64_t(i), clean, (st.valid & ZIP_STAT_SIZE) ? st.size : 0, dir,
                           (st.valid & ZIP_STAT_MTIME) ? st.mtime : time_t(0)});
        total += entries.back().size;
    }

    QTemporaryDir staging(QDir(dest).filePath(StagingPrefix + QStringLiteral("XXXXXX")));
    if (!staging.isValid())
        return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
    const QDir stageDir(staging.path());

    zip_uint64_t done = 0;
    int lastPercent = -1;
    auto report = [&](int percent) {
        if (percent != lastPercent && progress) {
            lastPercent = percent;
            progress(percent);
        }
    };
    report(0);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (const Entry& e : entries) {
        const QString staged = stageDir.filePath(e.name);
        if (e.directory) {
            if (!QDir().mkpath(staged))
                return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
            continue;
        }
        if (!QDir().mkpath(QFileInfo(staged).path()))
            return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
        zip_file_t* zf = zip_fopen_index(za.get(), e.index, 0);
        if (!zf)
            return readFailure(zip_error_code_zip(zip_get_error(za.get())));
        QFile out(staged);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            zip_fclose(zf);
            return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
        }
        for (;;) {
            const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0) {
                const ArchiveResult r = readFailure(zip_error_code_zip(zip_file_get_error(zf)));
                zip_fclose(zf);
                return r;
            }
            if (n == 0)
                break;
            if (out.write(buffer.constData(), n) != n) {
                zip_fclose(zf);
                return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
            }
            done += zip_uint64_t(n);
            if (total > 0)
                report(qMin(99, int(double(done) / double(total) * 99.0)));
        }
        const int closeError = zip_fclose(zf);
        if (closeError != 0)
            return readFailure(closeError);
        if (!out.flush()) {
            return {ArchiveError::Staging, QDir::toNativeSeparators(dest)};
        }
        out.close();

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za.get(), e.index, 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0777) != 0)
            ::chmod(QFile::encodeName(staged).constData(), mode_t((attributes >> 16) & 0777));
        if (e.mtime > 0) {
            struct timeval times[2] = {{e.mtime, 0}, {e.mtime, 0}};
            ::utimes(QFile::encodeName(staged).constData(), times);
        }
    }

    // Everything read back with the right password and checksums: put it in place.
    const QDir destDir(dest);
    QSet<QString> names;
    for (const Entry& e : entries)
        names.insert(e.name);
    for (const Entry& e : entries) {
        const QString target = destDir.filePath(e.name);
        if (e.directory) {
            if (!QDir().mkpath(target))
                return {ArchiveError::Move, QDir::toNativeSeparators(target)};
            continue;
        }
        const QString staged = stageDir.filePath(e.name);
        if (!QDir().mkpath(QFileInfo(target).path()) || QFileInfo(target).isDir()
            || std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0)
            return {ArchiveError::Move, QDir::toNativeSeparators(target)};
        if (isSqliteDatabase(target)) {
            // A journal of the replaced database would be played into the restored one.
            for (const char* suffix : companionSuffixes) {
                if (!names.contains(e.name + QLatin1String(suffix)))
                    QFile::remove(target + QLatin1String(suffix));
            }
        }
    }
    report(100);
    return {};
}

}  // namespace backup
