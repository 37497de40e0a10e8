/*
 * Builds the decryption page: a group with the AK and DK edits, the fixed-key line, "Check Keys",
 * "Remember keys" and one button per key preset, and a group describing the last encrypted frame.
 * The page decides nothing: edits, clicks and preset choices leave as signals, and Show_keys,
 * Show_presets and Show_last_frame write what the caller passes in. Show_keys rewrites an edit's
 * text and colour only when they differ, so echoing the user's own typing back does not disturb
 * the edit. Show_presets pairs slot i of presets_ with panel.presets[i]; the constructor fills
 * those slots by each button's preset number.
 */
#include "ui/pages/decryption_page.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <tuple>
#include <utility>

namespace {

// The three channels become an opaque QColor.
QColor Colour(TRGB_colour c) {
    return {c.r, c.g, c.b};
}

// Returns early when the colour is already set, so a refresh with an unchanged colour causes no
// palette change and repaint.
void Set_text_colour(QLineEdit* edit, const QColor& colour) {
    QPalette p = edit->palette();
    if (p.color(QPalette::Text) == colour) return;
    p.setColor(QPalette::Text, colour);
    edit->setPalette(p);
}

// QLineEdit::setText moves the cursor to the end and clears undo history, so it is skipped when
// the text already matches.
void Set_text(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

TDecryptionPage::TDecryptionPage(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("AES128-GCM  Decryption"), this);
    group->setObjectName(QStringLiteral("gb_AES128_GCM_Decryption"));
    // Both groups are capped at 820 pixels wide, and the stretch below them keeps them at the top.
    group->setMaximumWidth(820);
    outer->addWidget(group);
    auto* frame_group = new QGroupBox(QStringLiteral("Last encrypted frame"), this);
    frame_group->setObjectName(QStringLiteral("gb_Last_frame"));
    frame_group->setMaximumWidth(820);
    outer->addWidget(frame_group);
    outer->addStretch(1);

    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    ak_label_ = new QLabel(QStringLiteral("AK (Authentication Key): "), group);
    ak_label_->setObjectName(QStringLiteral("lb_GAK2"));
    le_GAK2_ = new QLineEdit(group);
    le_GAK2_->setObjectName(QStringLiteral("le_GAK2"));
    le_GAK2_->setFont(fixed);
    // Wide enough for 34 fixed-pitch digits: the 32 hexadecimal digits of a key and two more
    // characters.
    le_GAK2_->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(34, QLatin1Char('0'))));
    ak_label_->setBuddy(le_GAK2_);

    lb_LUX_key_info_ = new QLabel(QStringLiteral("LUXmetering fixed AK key:"), group);
    lb_LUX_key_info_->setObjectName(QStringLiteral("lb_LUX_key_info"));
    lb_LUXmetering_AK_key_ = new QLabel(group);
    lb_LUXmetering_AK_key_->setObjectName(QStringLiteral("lb_LUXmetering_AK_key"));
    lb_LUXmetering_AK_key_->setFont(fixed);
    // Selectable, so the fixed key can be copied.
    lb_LUXmetering_AK_key_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* dk_label = new QLabel(QStringLiteral("DK (Decryption Key):"), group);
    dk_label->setObjectName(QStringLiteral("lb_GUEK2"));
    le_GUEK2_ = new QLineEdit(group);
    le_GUEK2_->setObjectName(QStringLiteral("le_GUEK2"));
    le_GUEK2_->setFont(fixed);
    dk_label->setBuddy(le_GUEK2_);

    button14_ = new QPushButton(QStringLiteral("Check Keys"), group);
    button14_->setObjectName(QStringLiteral("Button14"));
    cb_Remember_keys_ = new QCheckBox(QStringLiteral("Remember keys"), group);
    cb_Remember_keys_->setObjectName(QStringLiteral("cb_Remember_keys"));
    keys_note_ = new QLabel(group);
    keys_note_->setObjectName(QStringLiteral("lb_keys_not_kept"));
    keys_note_->setWordWrap(true);
    keys_note_->setStyleSheet(QStringLiteral("QLabel { color: #A00000; }"));
    // Hidden at first; Show_keys shows the note whenever the panel says the keys cannot be kept.
    keys_note_->hide();
    key_check_ = new QLabel(group);
    key_check_->setObjectName(QStringLiteral("lb_key_check"));
    key_check_->setWordWrap(true);
    key_check_->hide();
    le_GAK2_->setPlaceholderText(QStringLiteral("32 hexadecimal digits, groups allowed"));
    le_GUEK2_->setPlaceholderText(QStringLiteral("32 hexadecimal digits, groups allowed"));

    grid->addWidget(ak_label_, 0, 0);
    grid->addWidget(le_GAK2_, 0, 1);
    grid->addWidget(lb_LUX_key_info_, 1, 0);
    grid->addWidget(lb_LUXmetering_AK_key_, 1, 1);
    grid->addWidget(dk_label, 2, 0);
    grid->addWidget(le_GUEK2_, 2, 1);
    grid->addWidget(button14_, 2, 2);

    auto* remember_row = new QHBoxLayout;
    remember_row->addWidget(cb_Remember_keys_);
    remember_row->addWidget(keys_note_, 1);
    grid->addLayout(remember_row, 3, 1, 1, 2);
    // The check text sits below the preset row, spanning the edit column and the button column.
    grid->addWidget(key_check_, 5, 1, 1, 2);

    auto* preset_row = new QHBoxLayout;
    // Each button's lambda captures its preset number by value, so a click emits that number; the
    // button is stored in presets_ under the same number for Show_presets.
    for (const auto& info : KEY_PRESET_BUTTONS) {
        auto* b = new QPushButton(
            QString::fromLatin1(info.caption.data(), static_cast<qsizetype>(info.caption.size())),
            group);
        b->setObjectName(
            QString::fromLatin1(info.button.data(), static_cast<qsizetype>(info.button.size())));
        const int preset = info.preset;
        connect(b, &QPushButton::clicked, this, [this, preset] { emit Preset_clicked(preset); });
        preset_row->addWidget(b);
        presets_[info.preset] = b;
    }
    preset_row->addStretch(1);
    grid->addLayout(preset_row, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    // The last frame: captions on the left, values on the right.
    auto* frame_grid = new QGridLayout(frame_group);
    frame_grid->setHorizontalSpacing(10);
    frame_grid->setVerticalSpacing(6);
    // Each call adds a caption and value pair at the grid's current row count, so rows appear in
    // call order; both labels are returned so a caller can keep either.
    const auto add_row = [&](const char* caption, const char* name, bool fixed_pitch) {
        const int row = frame_grid->rowCount();
        auto* c = new QLabel(QString::fromLatin1(caption), frame_group);
        c->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* v = new QLabel(frame_group);
        v->setObjectName(QString::fromLatin1(name));
        v->setTextFormat(Qt::PlainText);
        v->setWordWrap(true);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (fixed_pitch) v->setFont(fixed);
        frame_grid->addWidget(c, row, 0);
        frame_grid->addWidget(v, row, 1);
        return std::pair{c, v};
    };
    frame_state_ = add_row("State:", "lbl_Frame_state", false).second;
    frame_source_ = add_row("From:", "lbl_Frame_source", false).second;
    frame_title_ = add_row("System title:", "lbl_Frame_title", true).second;
    frame_counter_ = add_row("Frame counter:", "lbl_Frame_counter", true).second;
    frame_length_ = add_row("Length:", "lbl_Frame_length", false).second;
    // The caption is kept as well, because Show_last_frame hides it together with the value when
    // there is no reason.
    std::tie(frame_reason_caption_, frame_reason_) = add_row("Why:", "lbl_Frame_reason", false);
    frame_counts_ = add_row("Frames:", "lbl_Frame_counts", false).second;
    frame_grid->setColumnStretch(1, 1);
    // Fills every frame label once before any frame is reported.
    Show_last_frame(TLastFrameView{});

    // textEdited fires only on the user's edits, not on setText, so Show_keys writing the edits
    // does not raise these signals again; likewise clicked is not raised by setChecked.
    connect(le_GAK2_, &QLineEdit::textEdited, this, &TDecryptionPage::Ak_edited);
    connect(le_GUEK2_, &QLineEdit::textEdited, this, &TDecryptionPage::Dk_edited);
    connect(button14_, &QPushButton::clicked, this, &TDecryptionPage::Check_keys_clicked);
    connect(cb_Remember_keys_, &QCheckBox::clicked, this, &TDecryptionPage::Remember_keys_clicked);
}

// The AK label and edit are shown or hidden together by the same panel flag.
void TDecryptionPage::Show_keys(const TKeyPanelView& panel, const TKey_page_view& keys) {
    le_GAK2_->setVisible(panel.le_GAK2);
    ak_label_->setVisible(panel.le_GAK2);
    lb_LUX_key_info_->setVisible(panel.lb_LUX_key_info);
    lb_LUXmetering_AK_key_->setVisible(panel.lb_LUXmetering_AK_key);
    lb_LUXmetering_AK_key_->setText(panel.lb_LUXmetering_AK_key_text);
    Set_text(le_GAK2_,
             QString::fromLatin1(keys.ak_text.data(), static_cast<qsizetype>(keys.ak_text.size())));
    Set_text(le_GUEK2_,
             QString::fromLatin1(keys.dk_text.data(), static_cast<qsizetype>(keys.dk_text.size())));
    Set_text_colour(le_GAK2_, Colour(Key_text_RGB(keys.ak_text_colour)));
    Set_text_colour(le_GUEK2_, Colour(Key_text_RGB(keys.dk_text_colour)));
    cb_Remember_keys_->setChecked(panel.cb_Remember_keys);
    keys_note_->setText(panel.keys_note);
    keys_note_->setToolTip(panel.keys_note_tip);
    keys_note_->setVisible(!panel.keys_can_be_kept);

    // Why a key was refused, beside its edit and below the keys.
    const auto reason = [](std::string_view name, const std::string& why) {
        return why.empty()
                   ? QString()
                   : QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                         QStringLiteral(": ") +
                         QString::fromLatin1(why.data(), static_cast<qsizetype>(why.size()));
    };
    // An AK refusal is reported only while the AK edit is visible; a DK refusal always is.
    const QString ak_why = panel.le_GAK2 ? reason("AK", keys.ak_reason) : QString();
    const QString dk_why = reason("DK", keys.dk_reason);
    le_GAK2_->setToolTip(ak_why);
    le_GUEK2_->setToolTip(dk_why);
    // Non-empty reasons and the check note are joined line by line; for example an AK reason "too
    // short" with nothing else gives the single line "AK: too short", and with all three empty the
    // label is hidden.
    QStringList lines;
    for (const QString& line : {ak_why, dk_why, panel.key_check_note})
        if (!line.isEmpty()) lines << line;
    key_check_->setText(lines.join(QLatin1Char('\n')));
    key_check_->setVisible(!lines.isEmpty());
}

// Without a frame the state reads "No encrypted frame yet" in the default style; otherwise it is
// bold green when decrypted and bold red when not. Empty fields show "-", except the reason, whose
// row is hidden instead.
void TDecryptionPage::Show_last_frame(const TLastFrameView& frame) {
    const QString none = QStringLiteral("-");
    const auto value = [&](const QString& text) { return text.isEmpty() ? none : text; };
    frame_state_->setText(frame.any ? frame.state : QStringLiteral("No encrypted frame yet"));
    frame_state_->setStyleSheet(
        !frame.any        ? QString()
        : frame.decrypted ? QStringLiteral("QLabel { color: #008000; font-weight: bold; }")
                          : QStringLiteral("QLabel { color: #C00000; font-weight: bold; }"));
    frame_source_->setText(value(frame.source));
    frame_title_->setText(value(frame.title));
    frame_counter_->setText(value(frame.counter));
    frame_length_->setText(value(frame.length));
    frame_reason_->setText(frame.reason);
    frame_reason_->setVisible(!frame.reason.isEmpty());
    frame_reason_caption_->setVisible(!frame.reason.isEmpty());
    frame_counts_->setText(value(frame.counts));
}

// Enables and sets the tooltip of each preset button from the panel entry at the same index.
void TDecryptionPage::Show_presets(const TKeyPanelView& panel) {
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        presets_[i]->setEnabled(panel.presets[i].enabled);
        presets_[i]->setToolTip(panel.presets[i].tooltip);
    }
}
