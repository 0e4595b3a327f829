/*
 * Creates the labels, boxes and buttons of a settings window and puts them into the caller's
 * layout. The parent widget owns each control, and the returned pointer is for further set-up.
 */
#include "ui/formrows.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

QLineEdit* AddLabelledBox(QWidget* parent, QGridLayout* grid, int row, const char* labelName, const QString& text,
                          const char* boxName)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(labelName));
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(boxName));
    box->setAccessibleName(text);
    // As the label's buddy, the box gets the focus when the label's mnemonic key is pressed.
    label->setBuddy(box);
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
    return box;
}

QPushButton* AddNamedButton(QWidget* parent, QBoxLayout* layout, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(caption);
    layout->addWidget(b);
    return b;
}

} // namespace ui
