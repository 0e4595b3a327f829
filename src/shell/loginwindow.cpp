/*
 * Asks for the program password and reports the outcome by signal: accepted_ after a match,
 * cancelled when the user gives up. Typed keys pass through PasswordKeyFilter and other input
 * through a validator, then login brings the text into canonical form and compares it with the
 * stored row. The constructor also calls Parola2_Al, which shows the hint only while the default
 * password is still the stored one.
 */
#include "shell/loginwindow.h"

#include "common/dialogs.h"
#include "common/settings.h"
#include "shell/texts.h"
#include "store/connection.h"
#include "store/password.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <optional>

namespace shell {
namespace {

// Checks each typed character against the text already in the box, which is why it has to sit on a
// QLineEdit: eventFilter casts the watched object without a test.
class PasswordKeyFilter final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Editing shortcuts (select all, paste, undo...) are the box's own; a pasted text meets
        // the validator. Copy and cut stay refused by a password box itself.
        if (key->modifiers() & Qt::ControlModifier)
            return false;
        const QString text = key->text();
        // Backspace, Delete, Tab and Shift+Tab (some carry a text, but none types a
        // character) and keys that type nothing (arrows).
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab
            || key->key() == Qt::Key_Backtab || text.isEmpty())
            return false;
        // Enter types nothing into a line box; it reaches the window, which may press a button.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return false;
        auto* box = static_cast<QLineEdit*>(watched);
        // Exactly one character may arrive per key press; a key that delivers a longer text is
        // discarded as a whole.
        const bool ok = text.size() == 1 && store::PasswordKeyAccepted(text.at(0), box->text());
        return !ok; // every other character is discarded, Enter and Escape included
    }
};

// An empty optional means that the table has no row. A database failure is thrown as
// store::DbError instead, and the two callers deal with it differently.
std::optional<QString> readStoredPassword()
{
    store::Connection db(store::kParolaFile);
    auto rs = db.select(QStringLiteral("select parola  from parola"));
    if (rs.atEnd())
        return std::nullopt;
    return rs.textAt(0);
}

} // namespace

// Digits with at most one comma are allowed: "12,5" passes the validator, "1,2,3" does not. The
// validator and key filter are children of the box and go with it.
QLineEdit* MakePasswordBox(QWidget* parent, const QString& objectName)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(objectName);
    box->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, shown in place of each typed character.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    box->setMaxLength(store::kPasswordMaxLength);
    // A pasted text follows the same rule as typed characters.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*,?[0-9]*")), box));
    box->installEventFilter(new PasswordKeyFilter(box));
    ui::SelectAllOnFocus(box);
    return box;
}

LoginWindow::LoginWindow(QWidget* parent) : ui::FixedDialog(parent)
{
    setObjectName(QStringLiteral("Form13"));
    setWindowTitle(texts::LoginCaption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* prompt = new QLabel(texts::LoginPrompt, this);
    prompt->setObjectName(QStringLiteral("Label2"));
    QFont f = prompt->font();
    f.setBold(true);
    prompt->setFont(f);
    layout->addWidget(prompt);
    m_password = MakePasswordBox(this, QStringLiteral("xpText1"));
    m_password->setAccessibleName(texts::LoginPrompt);
    m_password->setMinimumWidth(260);
    prompt->setBuddy(m_password);
    layout->addWidget(m_password);
    auto* buttons = new QHBoxLayout;
    auto* enter = new QPushButton(texts::LoginButton, this);
    enter->setObjectName(QStringLiteral("Button1"));
    auto* cancel = new QPushButton(texts::CancelButton, this);
    cancel->setObjectName(QStringLiteral("Button2"));
    for (QPushButton* b : {enter, cancel}) {
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // The text is fixed here; whether it is seen is decided by Parola2_Al, which therefore has to
    // run after the label exists.
    m_hint = new QLabel(texts::HintPrefix + store::EffectiveDefaultLoginPassword(), this);
    m_hint->setObjectName(QStringLiteral("Label3"));
    m_hint->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(m_hint);
    connect(enter, &QPushButton::clicked, this, &LoginWindow::login);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::login);
    connect(cancel, &QPushButton::clicked, this, &LoginWindow::cancelled);
    // Closing must not delete the window, since closeEvent only reports the wish and leaves the
    // decision to whoever receives cancelled.
    setAttribute(Qt::WA_DeleteOnClose, false);
    Parola2_Al();
    m_password->setFocus();
}

void LoginWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    // login hides the window before it reports success, so a close that comes afterwards is not
    // mistaken for a cancel.
    if (isVisible())
        emit cancelled();
}

// isHidden reflects the label's own state, whereas isVisible would be false as long as the window
// itself is not shown.
bool LoginWindow::hintVisible() const { return !m_hint->isHidden(); }

void LoginWindow::Parola2_Al()
{
    bool isDefault = false;
    try {
        const auto stored = readStoredPassword();
        const auto canonical = store::CanonicalPasswordText(store::EffectiveDefaultLoginPassword());
        // Both values must be present before they are dereferenced; without a stored row or a
        // canonical default the hint stays hidden.
        isDefault = stored && canonical && store::StoredPasswordMatches(*stored, *canonical);
    } catch (const store::DbError&) {
        // Reported when the user tries to log in; the hint simply stays hidden.
    }
    m_hint->setVisible(isDefault);
}

void LoginWindow::login()
{
    const auto canonical = store::CanonicalPasswordText(m_password->text());
    // The empty box is tested by itself, so it is refused whatever CanonicalPasswordText returns
    // for an empty text.
    if (m_password->text().isEmpty() || !canonical) {
        common::Message(this, common::Icon::Error, texts::Warning, texts::OnlyDigits);
        m_password->setFocus();
        return;
    }
    // Read again at every attempt, so a password changed in the meantime counts at once. Each
    // failure below returns with the window still open for another try.
    std::optional<QString> stored;
    try {
        stored = readStoredPassword();
    } catch (const store::DbError& e) {
        common::Message(this, common::Icon::Error, texts::Warning, e.text());
        return;
    }
    if (!stored) {
        common::Message(this, common::Icon::Error, texts::Warning, texts::NoPasswordRow);
        return;
    }
    if (!store::StoredPasswordMatches(*stored, *canonical)) {
        common::Message(this, common::Icon::Error, texts::Warning, texts::WrongPassword);
        return;
    }
    // Hide first, then report: a receiver that closes this window would otherwise set off
    // cancelled as well.
    hide();
    emit accepted_();
}

} // namespace shell
