#pragma once
// The HTML editing panel of the mail windows: three toolbars with the style, font
// and size boxes, and the editing area. It talks only to HtmlEditControl.
#include <QObject>
#include <QString>

class QWidget;

namespace mail {

class MessageEditor : public QObject {
    Q_OBJECT
public:
    explicit MessageEditor(QWidget* window); // builds its widgets as children of window

    QWidget* toolbars() const;    // Toolbar1, Toolbar2, Toolbar3 stacked, for the top of the window
    QWidget* editingArea() const; // the HTML editing area, objectName "DHTMLEdit1"
    QString documentHtml() const; // the whole current document as HTML
    void setDocumentHtml(const QString& html);

private:
    QWidget* m_window = nullptr;
    QWidget* m_toolbars = nullptr;
    QWidget* m_area = nullptr;
};

} // namespace mail
