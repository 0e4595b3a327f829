#pragma once
// The HTML editing panel of the mail windows: three toolbars with the style, font
// and size boxes, and the editing area. It turns clicks and box choices into
// commands of HtmlEditControl and keeps buttons and boxes in step with the selection.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QAction;
class QColor;
class QComboBox;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

namespace mail {

class HtmlEditControl;

// The colour number of the editing control: red in the lowest byte, then green, then blue.
quint32 ColorNumber(const QColor& color);
// "#RRGGBB" of a colour number.
QString ColorToHtml(quint32 color);

class MessageEditor : public QObject {
    Q_OBJECT
public:
    explicit MessageEditor(QWidget* window); // builds its widgets as children of window

    QWidget* toolbars() const;    // Toolbar1, Toolbar2, Toolbar3 stacked, for the top of the window
    QWidget* editingArea() const; // the HTML editing area, objectName "DHTMLEdit1"
    QString documentHtml() const; // the whole current document as HTML
    void setDocumentHtml(const QString& html);

    HtmlEditControl* control() const { return m_control; }

    // Tab reaches the toolbars' boxes first, then the editing area below them. Call it once the
    // window's own controls exist: Qt does not move a widget behind the last one of a window.
    void tabToolbarsBeforeEditingArea();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar1();
    void buildToolbar2();
    void buildToolbar3();
    QAction* addButton(QToolBar* bar, QHash<QString, QAction*>& keys, const QString& key, const QString& image,
                       const QString& toolTip, const QString& description, bool checkable);

    // Window load and the control's two events.
    void FormLoad();
    void DocumentComplete();
    void DisplayChanged();

    // Panel procedures.
    void ExecAndUpdateToolbarButton1(const QString& button, int cmd);
    void ExecAndUpdateToolbarButton11(const QString& button, const QString& command);
    void UpdateToolbarButton1(const QString& button, int cmd);
    void UpdateToolbarButton2(const QString& button, int cmd);
    void UpdateToolbarButton3(const QString& button, int cmd);
    void UpdateToolbarButton11(const QString& button, const QString& command);
    void UpdateFontCombos();
    void ExecIfEnabled(int cmd);
    bool IsCommandEnabled(int cmd);
    void UpdatePositionMenu();

    // Box choices and colour buttons.
    void StyleComboClick();
    void FontComboClick(int index);
    void FontSizeComboClick(int index);
    void ChooseColor(int cmd);

    int statusOr(int cmd, int fallback) const;

    QWidget* m_window = nullptr;
    HtmlEditControl* m_control = nullptr;
    QWidget* m_toolbars = nullptr;
    QToolBar* m_toolbar1 = nullptr;
    QToolBar* m_toolbar2 = nullptr;
    QToolBar* m_toolbar3 = nullptr;
    QHash<QString, QAction*> m_buttons1;
    QHash<QString, QAction*> m_buttons2;
    QHash<QString, QAction*> m_buttons3;
    QMenu* m_positionMenu = nullptr;
    QList<QPair<QAction*, int>> m_positionEntries;
    QComboBox* m_styleCombo = nullptr;
    QComboBox* m_fontCombo = nullptr;
    QComboBox* m_fontSizeCombo = nullptr;

    bool DHTMLEditInitialized = false;
    QStringList m_fontNames; // the font box's entries, by the box's index
};

} // namespace mail
