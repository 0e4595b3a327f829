#pragma once
// Word that a table of the directory changed, for every open list to show it. Writes of
// this program announce themselves here; an engine that can hear other programs' writes
// (a shared database server) announces theirs too, on the user-interface thread.
#include <QObject>
#include <QString>

namespace store {

class Changes final : public QObject {
    Q_OBJECT
public:
    static Changes& instance();
    // Announces that rows of table (KAYITLAR, KISILER, KATEGORI, KKATEGORI, ARAMALAR) changed.
    void announce(const QString& table);
    // Announces rows that another desk or program changed, as heard from the server: changed()
    // and changedElsewhere() both follow.
    void announceElsewhere(const QString& table);

signals:
    void changed(const QString& table);
    void changedElsewhere(const QString& table);

private:
    using QObject::QObject;
};

} // namespace store
