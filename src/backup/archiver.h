#pragma once
// The archive component of the backup program: compress and extract start the work on a
// worker thread and return at once; progress and the end arrive on this object's thread.

#include "backup/archive.h"

#include <QObject>

class QThread;

namespace backup {

class Archiver : public QObject {
    Q_OBJECT
public:
    explicit Archiver(QObject* parent = nullptr);
    ~Archiver() override;

    bool isBusy() const { return m_thread != nullptr; }
    // Both return false without starting when a job is still running.
    bool compress(const CompressRequest& request);
    bool extract(const RestoreRequest& request);

signals:
    void progress(int percent);
    // Success or failure of a compression; a failed one has already removed what it created.
    void compressionFinished(const backup::ArchiveResult& result);
    // A successful extraction ends with progress(100) and nothing else.
    void extractionFailed(const backup::ArchiveResult& result);

private:
    bool start(std::function<void()> job);
    void post(std::function<void()> call);
    void finishThread();

    QThread* m_thread = nullptr;
};

} // namespace backup
