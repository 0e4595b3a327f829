#pragma once
// A fresh, temporary program folder with new data files, for one test. When the run is
// for the server engine (DALORA_TEST_ENGINE=postgres), its directory is a fresh database
// on the tests' own server, named in the folder's dalora.ini as a desk would name it.
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class TestFolder {
public:
    TestFolder(); // sets DALORA_APPFOLDER and creates the data files
    ~TestFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const;
    // The directory goes away while the program runs (a removed disk, a restore, a server
    // that lost its database), and comes back.
    bool loseDirectory();
    bool regainDirectory();
    bool onServer() const { return !m_database.isEmpty(); }
    QString database() const { return m_database; }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    QString m_database;
};

} // namespace testsupport
