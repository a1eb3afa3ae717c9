/*
 * Ties each control of the model to a Qt widget, in both directions. MakeControlWidget builds the
 * widget that fits the control's kind and hangs a ControlBinding on it as a child. The binding
 * listens to the control's Changed signal, and Refresh copies the model's state into the widget.
 * What the user types or picks goes to the frame by control id, followed by another Refresh, so
 * the model has the last word. The binding holds plain pointers to frame and control, so Detach
 * must run before either is destroyed.
 */
#include "gui/panel/BarWidgets.h"

#include "panel/CommandStrings.h"
#include "panel/TolmFrm.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>

namespace varnel {
namespace {

QString ToQt(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// These two overloads let SetEntries read a combo box and a list through one template.
QString ItemText(const QComboBox& combo, int i)
{
    return combo.itemText(i);
}

QString ItemText(const QListWidget& list, int i)
{
    return list.item(i)->text();
}

// Shows the control's entries in the combo box or list, refilling it only when they differ.
template <typename EntryWidget>
void SetEntries(EntryWidget& widget, const BarControl& control)
{
    QStringList entries;
    for (const auto& entry : control.Entries())
        entries << ToQt(entry);
    QStringList shown;
    for (int i = 0; i < widget.count(); ++i)
        shown << ItemText(widget, i);
    // Refilling drops the widget's current entry, so the caller has to set the selection again
    // afterwards.
    if (shown != entries) {
        widget.clear();
        widget.addItems(entries);
    }
}

// The bar widths are given for a system font about 5 pixels a character wide; wider fonts
// widen every control alike, so that the texts fit and the proportions stay.
int ScaledWidth(int width, const QFontMetrics& metrics)
{
    constexpr double kDesignCharWidth = 5.0;
    const double scale = std::max(1.0, metrics.averageCharWidth() / kDesignCharWidth);
    // Adding 0.5 before the cut rounds to the nearest pixel: width 48 in a font 6 wide gives 48 *
    // 1.2 = 57.6, so 58.
    return static_cast<int>(width * scale + 0.5);
}

// A drop-down list's rows with room above and below the text: rows exactly as tall as the
// font cut the text of a list of one entry at the bottom.
class RoomyRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        constexpr int kRowPadding = 4;
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, kRowPadding);
    }
};

} // namespace

ControlBinding::ControlBinding(CTolmFrame& frame, BarControl& control, QWidget& widget)
    : QObject(&widget), m_frame(&frame), m_control(&control), m_widget(widget), m_id(control.Id())
{
    // The kind of change is ignored, as Refresh reads the whole state afresh each time.
    m_token = control.Changed().Connect([this](const BarControl&, ControlChange) { Refresh(); });
    Refresh();
    ConnectUserActions();
}

ControlBinding::~ControlBinding()
{
    // Without this the control would go on calling a lambda whose binding is gone. Detach leaves
    // m_widget alone, because the widget is already being torn down when it deletes its children.
    Detach();
}

void ControlBinding::Detach()
{
    // Token 0 means not connected, so a second Detach does nothing.
    if (m_control && m_token)
        m_control->Changed().Disconnect(m_token);
    m_control = nullptr;
    m_frame = nullptr;
    m_token = 0;
}

void ControlBinding::Refresh()
{
    if (!m_control)
        return;
    const BarControl& c = *m_control;
    const QString text = ToQt(c.Text());
    m_widget.setEnabled(c.Enabled());
    if (auto* label = qobject_cast<QLabel*>(&m_widget)) {
        label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(&m_widget)) {
        const QSignalBlocker block(edit);
        // setText moves the cursor to the end and clears the undo history, so an equal text is
        // left alone; otherwise typing in the middle would throw the cursor to the end after each
        // key.
        if (edit->text() != text)
            edit->setText(text);
        edit->setReadOnly(c.ReadOnly());
    } else if (auto* combo = qobject_cast<QComboBox*>(&m_widget)) {
        const QSignalBlocker block(combo);
        SetEntries(*combo, c);
        // The index counts in the new entries, so it comes after SetEntries; it also changes the
        // edit text, so the model's own text is put in after it.
        combo->setCurrentIndex(c.Selection());
        if (combo->isEditable() && combo->currentText() != text)
            combo->setEditText(text);
        if (combo->lineEdit())
            combo->lineEdit()->setReadOnly(c.ReadOnly());
    } else if (auto* list = qobject_cast<QListWidget*>(&m_widget)) {
        // currentRowChanged also fires on changes made by code; unblocked, filling the list would
        // come back through UserChose as a choice of the user.
        const QSignalBlocker block(list);
        SetEntries(*list, c);
        list->setCurrentRow(c.Selection());
    }
}

void ControlBinding::ConnectUserActions()
{
    if (auto* edit = qobject_cast<QLineEdit*>(&m_widget)) {
        // textEdited fires for the user's edits only, not for setText, so Refresh cannot trigger
        // it.
        connect(edit, &QLineEdit::textEdited, this, &ControlBinding::UserEdited);
    } else if (auto* combo = qobject_cast<QComboBox*>(&m_widget)) {
        connect(combo, &QComboBox::activated, this, &ControlBinding::UserChose);
        if (combo->lineEdit())
            connect(combo->lineEdit(), &QLineEdit::textEdited, this, &ControlBinding::UserEdited);
    } else if (auto* list = qobject_cast<QListWidget*>(&m_widget)) {
        connect(list, &QListWidget::currentRowChanged, this, &ControlBinding::UserChose);
    }
}

void ControlBinding::UserEdited(const QString& text)
{
    // The frame is null after Detach, while the widget may live on and still send signals.
    if (m_frame)
        m_frame->UserEditText(m_id, text.toStdString());
    Refresh(); // a refused edit shows the model's text again
}

void ControlBinding::UserChose(int index)
{
    if (m_frame)
        m_frame->UserSelect(m_id, index);
    Refresh();
}

// Returns null for a button, so callers must check; any other widget belongs to the parent.
QWidget* MakeControlWidget(CTolmFrame& frame, BarControl& control, QWidget* parent)
{
    QWidget* widget = nullptr;
    switch (control.Kind()) {
    case ControlKind::Label: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setContentsMargins(0, kLabelTopOffset, 0, 0);
        widget = label;
        break;
    }
    case ControlKind::Edit: widget = new QLineEdit(parent); break;
    case ControlKind::DropDownList:
    case ControlKind::EditableDropDown: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(control.Kind() == ControlKind::EditableDropDown);
        combo->setInsertPolicy(QComboBox::NoInsert); // the model decides what enters the list
        // The combo box does not take ownership of its delegate, so the delegate is made its
        // child.
        combo->setItemDelegate(new RoomyRows(combo));
        const int rowHeight = std::max(1, combo->fontMetrics().height() + 2);
        // Turns a height in pixels into a row count: a list height of 100 with a font 16 high
        // gives 100 / 18 = 5 rows. A height below one row still shows one.
        combo->setMaxVisibleItems(std::max(1, control.ListHeight() / rowHeight));
        widget = combo;
        break;
    }
    case ControlKind::ListBox: widget = new QListWidget(parent); break;
    case ControlKind::Button: return nullptr; // buttons are actions of their bar
    }
    if (control.Width() > 0)
        widget->setFixedWidth(ScaledWidth(control.Width(), widget->fontMetrics()));
    // The decimal id as object name lets the window find the widget with findChild.
    widget->setObjectName(QString::number(control.Id()));
    if (auto strings = FindCommandString(control.Id())) {
        widget->setToolTip(ToQt(strings->toolTip));
        widget->setStatusTip(ToQt(strings->prompt));
    }
    new ControlBinding(frame, control, *widget);
    return widget;
}

} // namespace varnel
