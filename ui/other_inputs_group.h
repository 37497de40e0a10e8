// "Other inputs" on the "Connection" page, beside the two branded link
// sections: any serial port, a network stream, capture and recording files,
// and "Record...". It renders TOtherInputsView and raises the user's events;
// the controller decides.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "app/telvane/window_controller.h"

class TOtherInputsGroup : public QGroupBox {
    Q_OBJECT

  public:
    explicit TOtherInputsGroup(QWidget* parent = nullptr);
    void Show(const TOtherInputsView& view);
    // The group's body (the three inputs and "Record...") is folded away
    // until the user unfolds it or one of its inputs opens, so that the two
    // link sections keep the page's designed size.
    bool Unfolded() const { return !m_body->isHidden(); }
    void Set_unfolded(bool unfolded);

  signals:
    void Serial_refresh_clicked();
    void Serial_item_selected(int index);
    void Serial_line_changed(int index);
    void Serial_open_clicked(const QString& path);
    void Net_open_clicked(const QString& host, const QString& port);
    void Open_capture_clicked();
    void File_item_clicked(int index);
    void Replay_pause_clicked();
    void Replay_pace_changed(int index);
    void Close_clicked();
    void Record_clicked();

  private:
    QToolButton* m_fold;
    QWidget* m_body;
    QListWidget* m_serial_list;
    QLineEdit* m_serial_path;
    QComboBox* m_serial_line;
    QPushButton* m_serial_refresh;
    QPushButton* m_serial_open;
    QPushButton* m_serial_close;
    QLabel* m_serial_details;
    QLabel* m_serial_status;
    QLineEdit* m_net_host;
    QLineEdit* m_net_port;
    QPushButton* m_net_open;
    QPushButton* m_net_close;
    QLabel* m_net_status;
    QListWidget* m_file_list;
    QPushButton* m_open_capture;
    QPushButton* m_file_open;
    QPushButton* m_pause;
    QPushButton* m_stop;
    QComboBox* m_pace;
    QLabel* m_position;
    QLabel* m_file_status;
    QPushButton* m_record;
    QLabel* m_record_status;
};
