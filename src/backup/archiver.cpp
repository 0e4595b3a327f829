/*
 * Runs one compression or extraction at a time on a worker thread and brings its progress and
 * result back to this object's thread. The job neither emits a signal nor touches m_thread itself
 * but queues a call through post, so m_thread needs no lock. The last queued call joins the thread
 * before it emits, so a receiver can start the next job from its slot.
 */
#include "backup/archiver.h"

#include "backup/logging.h"
#include "backup/serverdump.h"

#include <QPointer>
#include <QThread>

namespace backup {
namespace {

void logOutcome(const char* what, const QString& archive, const ArchiveResult& result, bool restoring)
{
    if (result.ok())
        qCInfo(lcBackup).noquote() << what << archive << "done";
    else
        qCInfo(lcBackup).noquote() << what << archive << "failed:" << DescribeFailure(result, restoring);
}

} // namespace

Archiver::Archiver(QObject* parent) : QObject(parent) { }

Archiver::~Archiver()
{
    // The job holds this, so the object must outlive it: destruction blocks until the job ends.
    // Calls still queued are then dropped with the object.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void Archiver::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void Archiver::finishThread()
{
    if (m_thread) {
        m_thread->wait();
        m_thread->deleteLater();
        m_thread = nullptr;
    }
}

bool Archiver::start(std::function<void()> job)
{
    // m_thread stays set until finishThread has run, so a job whose last call is still queued also
    // counts as running.
    if (m_thread)
        return false;
    m_thread = QThread::create(std::move(job));
    m_thread->start();
    return true;
}

bool Archiver::compress(const CompressRequest& request)
{
    // The request is copied, as start returns while the job still needs it.
    return start([this, request] {
        qCInfo(lcBackup).noquote() << "backing up" << request.sourceFolder << "into" << request.archivePath;
        const ArchiveResult result
            = CompressWithServerDump(request, [this](int p) { post([this, p] { emit progress(p); }); });
        logOutcome("backup", request.archivePath, result, false);
        post([this, result] {
            finishThread();
            emit compressionFinished(result);
        });
    });
}

bool Archiver::extract(const RestoreRequest& request)
{
    return start([this, request] {
        qCInfo(lcBackup).noquote() << "restoring" << request.archivePath << "into" << request.destinationFolder;
        const ArchiveResult result = RestoreWithServerDump(request, [this](int p) {
            // The final 100 is sent after the thread is done, so the receiver may end at once.
            if (p < 100)
                post([this, p] { emit progress(p); });
        });
        logOutcome("restore", request.archivePath, result, true);
        post([this, result] {
            finishThread();
            if (result.ok())
                emit progress(100);
            else
                emit extractionFailed(result);
        });
    });
}

} // namespace backup
