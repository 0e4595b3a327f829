#pragma once
// The HTML editing control of the message editor: numbered editing commands with
// statuses over Qt's rich-text engine. It is the one place that knows that engine;
// the panel only runs commands, asks statuses and listens to the two signals.
#include "mail/editor/htmleditcommands.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <stdexcept>

class QTextEdit;
class QTextCharFormat;
class QTextBlock;
class QWidget;

namespace mail {

// Raised by a command that cannot run: not supported, disabled, or a bad value.
class HtmlEditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HtmlEditControl : public QObject {
    Q_OBJECT
public:
    explicit HtmlEditControl(QWidget* parent);

    // The editing area itself.
    QTextEdit* widget() const { return m_edit; }

    // Runs a command. Get commands return their value (font name, size 1..7, style
    // name, the list of style names); others return nothing. Throws HtmlEditError
    // when the command is not supported or disabled, or its value is unusable.
    QVariant ExecCommand(int command, int option = OptionDontPrompt, const QVariant& value = {});
    // 0 not supported, 1 disabled, 3 enabled, 7 latched, 11 ninched (mixed).
    int QueryStatus(int command) const;

    // Document commands by name: "JustifyFull", "Superscript", "Subscript",
    // "StrikeThrough". Unknown names throw HtmlEditError.
    bool execDocumentCommand(const QString& name);
    bool queryDocumentCommandEnabled(const QString& name) const;
    bool queryDocumentCommandValue(const QString& name) const;

    QString documentHtml() const;
    void setDocumentHtml(const QString& html);

    // Paragraph style names, in the order of their heading level (0 = normal text).
    static QStringList blockFormatNames();
    // Point size of an HTML font size 1..7.
    static int pointSizeOfHtmlSize(int size);
    // The HTML font size 1..7 nearest to a point size.
    static int htmlSizeOfPointSize(qreal points);

signals:
    // Once, after construction, when the first document is ready (queued).
    void documentLoaded();
    // After edits, commands and selection or cursor moves; coalesced and queued.
    void displayChanged();

private:
    enum class Presence { None, Some, All };
    using CharTest = std::function<bool(const QTextCharFormat&)>;
    using BlockTest = std::function<bool(const QTextBlock&)>;

    void scheduleDisplayChanged();
    bool editable() const;
    int internalCommand(const QString& name) const;
    Presence charPresence(const CharTest& test) const;
    Presence blockPresence(const BlockTest& test) const;
    QList<QTextBlock> selectedBlocks() const;
    int commandStatus(int command) const;
    int statusOf(Presence presence) const;
    int charStatus(const CharTest& test) const;
    int blockStatus(const BlockTest& test) const;
    void toggleChar(const CharTest& test, const QTextCharFormat& on, const QTextCharFormat& off);
    void setAlignment(Qt::Alignment alignment);
    void toggleList(int style);
    void indent(int delta);
    void setBlockStyle(int level);
    void insertImage(int option, const QVariant& value);
    void insertLink(int option, const QVariant& value);
    QTextCharFormat selectionCharFormat() const;
    QString effectiveFamily(const QTextCharFormat& format) const;
    qreal effectivePointSize(const QTextCharFormat& format) const;
    int headingLevelAt(const QTextBlock& block) const;

    QTextEdit* m_edit = nullptr;
    bool m_displayChangePending = false;
};

} // namespace mail
