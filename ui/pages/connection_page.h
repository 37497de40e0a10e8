// The meter links of the "Connection" page: the USB cable section and the
// radio receiver section, side by side where the page is wide enough and one
// above the other where it is not, scrolled when the page is smaller still.
//
// The page renders what the links decide (TUsbLinkView, TRadioView) and
// raises the user's events; it decides nothing itself. Every element carries
// its name as the object name (usb_elements, radio_elements). The reading
// switch Slider_read_P1 and the search timer Timer5_QOV_search are the main
// window's.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <optional>

#include "links/radio_link.h"
#include "links/usb_link.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/other_inputs_group.h"
#include "ui/widgets/device_picture_list.h"

class QGridLayout;
class QScrollArea;

class TConnectionPage : public QWidget {
    Q_OBJECT

  public:
    explicit TConnectionPage(QWidget* parent = nullptr);

    // Render a link's view. Only what differs from the view shown last is
    // touched; neither raises any of the signals below.
    void Show_usb(const TUsbLinkView& view);
    void Show_radio(const TRadioView& view);

    // Whether the two sections stand side by side (else one above the other).
    bool Side_by_side() const { return m_side_by_side; }
    QScrollArea* Scroll_area() const { return m_scroll; }
    // "Other inputs", below the two sections.
    TOtherInputsGroup* Other_inputs() const { return m_other; }

  signals:
    // --- USB section, raised by the user only
    void Usb_open_clicked();     // Button_Open
    void Usb_close_clicked();    // Button_Close
    void Usb_refresh_clicked();  // Button_Refresh
    // AdvSmoothListBox1_USB_devices: item index selected (from 0).
    void Usb_item_selected(int index);

    // --- Radio section, raised by the user only
    void Radio_open_clicked();     // bt_QOV_OPEN
    void Radio_close_clicked();    // bt_QOV_CLOSE
    void Radio_refresh_clicked();  // bt_QOV_refresh
    // AdvSmoothListBox1_QOV_devices: item index selected (from 0).
    void Radio_item_selected(int index);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // A section's three parts, top to bottom: the list, the buttons, the details.
    using TSectionParts = std::array<QWidget*, 3>;
    TSectionParts Build_usb_section(QWidget* parent);
    TSectionParts Build_radio_section(QWidget* parent);
    // Side by side when the page is wide enough, else one above the other.
    void Arrange_sections();
    void Place_sections(bool side_by_side);

    QScrollArea* m_scroll;
    // Side by side, the parts of both sections share its rows, so both
    // lists end and both details groups begin at the same height.
    QGridLayout* m_grid;
    TSectionParts m_usb_parts;
    TSectionParts m_radio_parts;
    bool m_side_by_side = false;
    TOtherInputsGroup* m_other;

    // USB section
    TDeviceList* m_usb_list;
    QPushButton* m_usb_refresh;
    QPushButton* m_usb_open;
    QPushButton* m_usb_close;
    QGroupBox* m_usb_details;
    QLabel* m_usb_name;
    QLabel* m_usb_number;
    QLabel* m_usb_picture;
    std::optional<TUsbLinkView> m_usb_shown;

    // Radio section
    TDeviceList* m_radio_list;
    QPushButton* m_radio_refresh;
    QPushButton* m_radio_open;
    QPushButton* m_radio_close;
    TBusyIndicator* m_progress1;
    QLabel* m_search_counter;
    QGroupBox* m_radio_details;
    QLabel* m_radio_name_caption;
    QLabel* m_radio_name;
    QLabel* m_radio_serial_caption;
    QLabel* m_radio_serial;
    QLabel* m_radio_port_caption;
    QLabel* m_radio_port;
    QLabel* m_radio_picture;
    std::optional<TRadioView> m_radio_shown;
};
