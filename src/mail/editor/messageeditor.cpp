#include "mail/editor/messageeditor.h"

#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace mail {

MessageEditor::MessageEditor(QWidget* window) : QObject(window), m_window(window)
{
    m_toolbars = new QWidget(window);
    new QVBoxLayout(m_toolbars);
    auto* edit = new QTextEdit(window);
    edit->setObjectName(QStringLiteral("DHTMLEdit1"));
    m_area = edit;
}

QWidget* MessageEditor::toolbars() const { return m_toolbars; }
QWidget* MessageEditor::editingArea() const { return m_area; }
QString MessageEditor::documentHtml() const { return static_cast<QTextEdit*>(m_area)->toHtml(); }
void MessageEditor::setDocumentHtml(const QString& html) { static_cast<QTextEdit*>(m_area)->setHtml(html); }

} // namespace mail
