#pragma once
// A fresh, temporary program folder with new data files, for one test.
#include <QTemporaryDir>
#include <QString>

namespace testsupport {

class TestFolder {
public:
    TestFolder(); // sets DALORA_APPFOLDER and creates the data files
    ~TestFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

} // namespace testsupport
