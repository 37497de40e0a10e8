/*
 * Builds a foldable "Other inputs" group: three equal boxes for serial ports, a network stream and
 * capture files, with a recording row beneath them. The open buttons emit the typed serial path,
 * or host and port, and the other controls connect to members of the group named after them. What
 * the group shows comes back through Show, which takes a whole view value and sets texts, list
 * items, selections and enabled states from it. Apart from the fold state and text being typed,
 * the controls hold no state of their own. Show also unfolds the group when an input is open.
 */
#include "ui/other_inputs_group.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <class W>
W* Named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// Status labels are plain text, so a message is never read as markup. They also wrap, so long
// messages stay within the box width.
QLabel* Status(const char* name, QWidget* parent) {
    auto* l = Named(new QLabel(parent), name);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: #404040;"));
    return l;
}

QPushButton* Button(const char* name, const QString& text, QWidget* parent) {
    auto* b = Named(new QPushButton(text, parent), name);
    b->setMinimumWidth(70);
    return b;
}

// Signals are blocked so that refilling or reselecting does not emit currentRowChanged as if the
// user had chosen. The list is rebuilt only when its texts differ. For example, items {"a","b"}
// shown again with selected 1 only moves the current row, and the items keep their place.
void Set_items(QListWidget* list, const QStringList& items, int selected) {
    const QSignalBlocker block(list);
    QStringList now;
    for (int i = 0; i < list->count(); ++i) now.append(list->item(i)->text());
    if (now != items) {
        list->clear();
        list->addItems(items);
    }
    if (list->currentRow() != selected) list->setCurrentRow(selected);
}

}  // namespace

TOtherInputsGroup::TOtherInputsGroup(QWidget* parent) : QGroupBox(tr("Other inputs"), parent) {
    setObjectName(QStringLiteral("gb_Other_inputs"));
    auto* top = new QVBoxLayout(this);
    m_fold = Named(new QToolButton(this), "Button_Other_inputs_fold");
    m_fold->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_fold->setAutoRaise(true);
    top->addWidget(m_fold, 0, Qt::AlignLeft);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("Other_inputs_body"));
    top->addWidget(m_body);
    auto* outer = new QVBoxLayout(m_body);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);

    // Serial ports.
    auto* serial = Named(new QGroupBox(tr("Serial ports"), this), "gb_Other_serial");
    auto* s = new QVBoxLayout(serial);
    m_serial_list = Named(new QListWidget(serial), "lb_Other_serial");
    m_serial_list->setMinimumHeight(70);
    m_serial_list->setMaximumHeight(110);
    m_serial_path = Named(new QLineEdit(serial), "le_Serial_path");
    m_serial_path->setPlaceholderText(tr("or a device path, e.g. /dev/serial/by-id/..."));
    m_serial_line = Named(new QComboBox(serial), "cb_Serial_settings");
    // Show sets this index straight from the view's serial_line, so this item order must match the
    // numbering the view uses: 0 for 115200 8N1, 1 for 9600 7E1.
    m_serial_line->addItems({tr("115200 8N1 (every protocol)"), tr("9600 7E1 (older meters)")});
    auto* sb = new QHBoxLayout;
    m_serial_refresh = Button("Button_Serial_refresh", tr("Refresh"), serial);
    m_serial_open = Button("Button_Serial_open", tr("Open"), serial);
    m_serial_close = Button("Button_Serial_close", tr("Close"), serial);
    sb->addWidget(m_serial_refresh);
    sb->addWidget(m_serial_open);
    sb->addWidget(m_serial_close);
    sb->addStretch(1);
    m_serial_details = Named(new QLabel(serial), "lbl_Serial_details");
    m_serial_details->setTextFormat(Qt::PlainText);
    m_serial_details->setWordWrap(true);
    m_serial_status = Status("lbl_Serial_status", serial);
    s->addWidget(m_serial_list);
    s->addWidget(m_serial_path);
    s->addWidget(m_serial_line);
    s->addLayout(sb);
    s->addWidget(m_serial_details);
    s->addWidget(m_serial_status);
    s->addStretch(1);

    // Network.
    auto* net = Named(new QGroupBox(tr("Network"), this), "gb_Other_network");
    auto* n = new QGridLayout(net);
    m_net_host = Named(new QLineEdit(net), "le_Net_host");
    m_net_host->setPlaceholderText(tr("host, e.g. 192.168.1.20"));
    m_net_port = Named(new QLineEdit(net), "le_Net_port");
    m_net_port->setPlaceholderText(tr("port"));
    m_net_port->setMaximumWidth(80);
    m_net_open = Button("Button_Net_open", tr("Open"), net);
    m_net_close = Button("Button_Net_close", tr("Close"), net);
    m_net_status = Status("lbl_Net_status", net);
    auto* hint = new QLabel(tr("The raw P1 stream of ser2net or a Wi-Fi P1 dongle."), net);
    hint->setWordWrap(true);
    n->addWidget(hint, 0, 0, 1, 3);
    n->addWidget(new QLabel(tr("Host"), net), 1, 0);
    n->addWidget(m_net_host, 1, 1, 1, 2);
    n->addWidget(new QLabel(tr("Port"), net), 2, 0);
    n->addWidget(m_net_port, 2, 1);
    auto* nb = new QHBoxLayout;
    nb->addWidget(m_net_open);
    nb->addWidget(m_net_close);
    nb->addStretch(1);
    n->addLayout(nb, 3, 0, 1, 3);
    n->addWidget(m_net_status, 4, 0, 1, 3);
    n->setRowStretch(5, 1);

    // Files.
    auto* files = Named(new QGroupBox(tr("Files"), this), "gb_Other_files");
    auto* f = new QVBoxLayout(files);
    m_file_list = Named(new QListWidget(files), "lb_Other_files");
    m_file_list->setMinimumHeight(60);
    m_file_list->setMaximumHeight(90);
    m_pace = Named(new QComboBox(files), "cb_Replay_pace");
    // As with the line settings, the view's replay_pace is used as the index: 0 plays as fast as
    // possible, 1 at the recorded pace.
    m_pace->addItems({tr("As fast as possible"), tr("At the recorded pace")});
    auto* fb = new QHBoxLayout;
    m_open_capture = Button("Button_Open_capture", tr("Open capture..."), files);
    m_file_open = Button("Button_File_open", tr("Play"), files);
    m_pause = Button("Button_Replay_pause", tr("Pause"), files);
    m_stop = Button("Button_Replay_stop", tr("Stop"), files);
    fb->addWidget(m_open_capture);
    fb->addStretch(1);
    auto* replay_buttons = new QHBoxLayout;
    replay_buttons->addWidget(m_file_open);
    replay_buttons->addWidget(m_pause);
    replay_buttons->addWidget(m_stop);
    replay_buttons->addStretch(1);
    m_position = Named(new QLabel(files), "lbl_Replay_position");
    QFont bold = m_position->font();
    bold.setBold(true);
    m_position->setFont(bold);
    m_file_status = Status("lbl_File_status", files);
    f->addWidget(m_file_list);
    f->addLayout(fb);
    f->addWidget(m_pace);
    f->addLayout(replay_buttons);
    f->addWidget(m_position);
    f->addWidget(m_file_status);
    f->addStretch(1);

    // Equal stretch factors give the serial, network and file boxes the same share of the width.
    row->addWidget(serial, 1);
    row->addWidget(net, 1);
    row->addWidget(files, 1);

    auto* rec = new QHBoxLayout;
    m_record = Button("Button_Record", tr("Record..."), this);
    m_record_status = Status("lbl_Record_status", this);
    rec->addWidget(m_record);
    rec->addWidget(m_record_status, 1);
    outer->addLayout(rec);

    connect(m_serial_refresh, &QPushButton::clicked, this,
            &TOtherInputsGroup::Serial_refresh_clicked);
    connect(m_serial_list, &QListWidget::currentRowChanged, this,
            &TOtherInputsGroup::Serial_item_selected);
    connect(m_serial_line, &QComboBox::currentIndexChanged, this,
            &TOtherInputsGroup::Serial_line_changed);
    connect(m_serial_open, &QPushButton::clicked, this,
            [this] { emit Serial_open_clicked(m_serial_path->text()); });
    connect(m_net_open, &QPushButton::clicked, this,
            [this] { emit Net_open_clicked(m_net_host->text(), m_net_port->text()); });
    connect(m_open_capture, &QPushButton::clicked, this, &TOtherInputsGroup::Open_capture_clicked);
    connect(m_file_open, &QPushButton::clicked, this,
            [this] { emit File_item_clicked(std::max(0, m_file_list->currentRow())); });
    connect(m_file_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit File_item_clicked(m_file_list->row(item)); });
    connect(m_pause, &QPushButton::clicked, this, &TOtherInputsGroup::Replay_pause_clicked);
    connect(m_pace, &QComboBox::currentIndexChanged, this, &TOtherInputsGroup::Replay_pace_changed);
    // The three close buttons share one signal. The view has a single open input, and Show enables
    // only that input's close button.
    for (QPushButton* close : {m_serial_close, m_net_close, m_stop})
        connect(close, &QPushButton::clicked, this, &TOtherInputsGroup::Close_clicked);
    connect(m_record, &QPushButton::clicked, this, &TOtherInputsGroup::Record_clicked);
    // The fold button only toggles visibility here and emits nothing.
    connect(m_fold, &QToolButton::clicked, this, [this] { Set_unfolded(!Unfolded()); });
    // Starts folded and shows an empty view, so the controls have defined texts and enabled states
    // before the first Show from outside.
    Set_unfolded(false);
    Show(TOtherInputsView{});
}

void TOtherInputsGroup::Set_unfolded(bool unfolded) {
    m_body->setVisible(unfolded);
    m_fold->setArrowType(unfolded ? Qt::DownArrow : Qt::RightArrow);
    // While folded, the button text names what the hidden body holds.
    m_fold->setText(unfolded ? tr("Hide")
                             : tr("Any serial port, a network dongle, captures and recordings"));
}

void TOtherInputsGroup::Show(const TOtherInputsView& v) {
    // Show only unfolds and never folds. An open input reveals its controls, and closing it leaves
    // the group as the user left it.
    if (v.open != TOtherInput::None && !Unfolded()) Set_unfolded(true);
    Set_items(m_serial_list, v.serial_items, v.serial_selected);
    // A field that has focus keeps what the user is typing. An equal text is not set again,
    // because setText would move the cursor.
    if (!m_serial_path->hasFocus() && m_serial_path->text() != v.serial_path)
        m_serial_path->setText(v.serial_path);
    {
        // Blocked because currentIndexChanged is connected to Serial_line_changed and would report
        // the view's own value as a user change.
        const QSignalBlocker block(m_serial_line);
        m_serial_line->setCurrentIndex(v.serial_line);
    }
    m_serial_details->setText(v.serial_details);
    m_serial_status->setText(v.serial_status);
    // While a serial port is open, only the serial Close button of this box is enabled. The list,
    // path, line settings, Refresh and Open are disabled.
    m_serial_open->setEnabled(v.open != TOtherInput::Serial);
    m_serial_close->setEnabled(v.open == TOtherInput::Serial);
    m_serial_refresh->setEnabled(v.open != TOtherInput::Serial);
    m_serial_list->setEnabled(v.open != TOtherInput::Serial);
    m_serial_path->setEnabled(v.open != TOtherInput::Serial);
    m_serial_line->setEnabled(v.open != TOtherInput::Serial);

    if (!m_net_host->hasFocus() && m_net_host->text() != v.net_host)
        m_net_host->setText(v.net_host);
    if (!m_net_port->hasFocus() && m_net_port->text() != v.net_port)
        m_net_port->setText(v.net_port);
    m_net_status->setText(v.net_status);
    // Same rule as for serial: while the network input is open, only its Close button stays
    // enabled.
    m_net_open->setEnabled(v.open != TOtherInput::Network);
    m_net_close->setEnabled(v.open == TOtherInput::Network);
    m_net_host->setEnabled(v.open != TOtherInput::Network);
    m_net_port->setEnabled(v.open != TOtherInput::Network);

    Set_items(m_file_list, v.file_items, v.file_selected);
    {
        const QSignalBlocker block(m_pace);
        m_pace->setCurrentIndex(v.replay_pace);
    }
    // Pause and Stop are enabled only while a file replay is the open input. The Pause caption
    // follows replay_paused and reads Resume while paused.
    const bool file = v.open == TOtherInput::File;
    m_pause->setEnabled(file);
    m_pause->setText(v.replay_paused ? tr("Resume") : tr("Pause"));
    m_stop->setEnabled(file);
    m_position->setText(v.replay_position);
    m_file_status->setText(v.file_status);

    // One button both starts and stops recording. Its caption follows the view's recording flag,
    // and its click always goes to Record_clicked.
    m_record->setText(v.recording ? tr("Stop recording") : tr("Record..."));
    m_record_status->setText(v.record_status);
}
