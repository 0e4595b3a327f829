"""The peer of bench_mail: Python's smtplib sends COUNT messages, one recipient each,
over one STARTTLS connection with login, and prints the seconds it took.

usage: smtplib_peer.py PORT CAFILE USER PASSWORD COUNT
"""
import smtplib
import ssl
import sys
import time
from email.message import EmailMessage
from email.utils import formatdate, make_msgid


def main():
    port, cafile, user, password, count = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
    context = ssl.create_default_context(cafile=cafile)
    start = time.monotonic()
    with smtplib.SMTP("127.0.0.1", int(port)) as smtp:
        smtp.starttls(context=context)
        smtp.login(user, password)
        for i in range(count):
            # The same message as ours: a text and an HTML part as alternatives, in a mixed
            # message (where attachments would go), quoted-printable, dated and numbered.
            msg = EmailMessage()
            msg["Date"] = formatdate()
            msg["From"] = "Örnek Şirket <%s>" % user
            msg["To"] = "alici%d@ornek.test" % i
            msg["Subject"] = "Şubat ayı fiyat listemiz"
            msg["Message-ID"] = make_msgid(domain="ornek.test")
            msg.set_content("Sayın yetkili, fiyat listemiz ektedir.", charset="utf-8", cte="quoted-printable")
            msg.add_alternative("<p>Sayın yetkili, fiyat listemiz ektedir.</p>", subtype="html",
                                charset="windows-1254", cte="quoted-printable")
            msg.make_mixed()
            smtp.send_message(msg)
    print("%.6f" % (time.monotonic() - start))


if __name__ == "__main__":
    main()
