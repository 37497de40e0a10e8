// The "Decryption" page: the two key edits, "Check Keys", the preset key
// buttons, "Remember keys", the fixed Luxmetering key, and the last encrypted
// frame with why it failed and the counts of frames.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "app/telvane/window_controller.h"

class TDecryptionPage : public QWidget {
    Q_OBJECT

  public:
    explicit TDecryptionPage(QWidget* parent = nullptr);

    void Show_keys(const TKeyPanelView& panel, const TKey_page_view& keys);
    void Show_presets(const TKeyPanelView& panel);
    void Show_last_frame(const TLastFrameView& frame);

  signals:
    void Ak_edited(const QString& text);
    void Dk_edited(const QString& text);
    void Check_keys_clicked();
    void Preset_clicked(int preset);
    void Remember_keys_clicked(bool checked);

  private:
    QLabel* ak_label_;
    QLineEdit* le_GAK2_;
    QLineEdit* le_GUEK2_;
    QLabel* lb_LUX_key_info_;
    QLabel* lb_LUXmetering_AK_key_;
    QPushButton* button14_;
    QCheckBox* cb_Remember_keys_;
    QLabel* keys_note_;
    QLabel* key_check_;  // why a key was refused; that a protocol needs none
    std::array<QPushButton*, KEY_PRESET_BUTTONS.size()> presets_{};
    QLabel* frame_source_;
    QLabel* frame_title_;
    QLabel* frame_counter_;
    QLabel* frame_length_;
    QLabel* frame_state_;
    QLabel* frame_reason_caption_;
    QLabel* frame_reason_;
    QLabel* frame_counts_;
};
