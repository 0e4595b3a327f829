// dalora-ret: reads the office's mailbox (Mail/ImapServer in dalora.ini) for refusals of
// bulk mail and for delivery failure reports, marks the companies they name, and lists them.
#include "common/appfolder.h"
#include "mail/refusalcheck.h"
#include "store/connection.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

const char* const kUsage = "Kullanım:\n"
                           "  dalora-ret   Ofisin posta kutusundaki RET yanıtlarını ve geri dönen e-postaları okur,\n"
                           "               firmaları işaretler ve işaretlediklerini yazar. Çıkış durumu: 0 tamam,\n"
                           "               1 okunamadı, 2 dalora.ini içinde Mail/ImapServer yok.\n";

// Flushing each line keeps the two streams in order when both go to the same file.
void say(FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", text.toUtf8().constData());
    std::fflush(to);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The program takes no arguments besides --help. Anything else ends here with status 2, before
    // the folder or the mailbox is touched.
    if (!args.isEmpty()) {
        const bool help = args == QStringList {QStringLiteral("--help")};
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    try {
        // The folder and its data files must be in place before the check, which marks companies
        // in them.
        common::PrepareAppFolder();
        store::EnsureDataFiles();
    } catch (const store::DbError& e) {
        say(stderr, e.text());
        return 1;
    }
    const mail::RefusalCheck check = mail::CheckRefusals();
    // Asked before the failure text, so a mailbox that was never set up gives status 2 and not the
    // 1 of a failed reading.
    if (!check.configured) {
        say(stderr, QStringLiteral("dalora.ini içinde Mail/ImapServer yok: RET yanıtlarının okunacağı posta kutusu "
                                   "girilmemiş."));
        return 2;
    }
    if (!check.failure.isEmpty()) {
        say(stderr, QStringLiteral("RET YANITLARI OKUNAMADI: ") + check.failure);
        return 1;
    }
    // No new messages is a normal result: the count is 0 and the status is still 0.
    say(stdout, QStringLiteral("%1 yeni ileti okundu.").arg(check.messagesRead));
    for (const QString& line : mail::RefusalCheckLines(check))
        say(stdout, line);
    return 0;
}
