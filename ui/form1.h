// The main window TForm1: the page set with its seven pages, the protocol
// lists with "Detect", the key indicators, the reading switch, the progress bar, the status
// bar and the message dialog MD1. It renders what its controller decides and
// hands every event to it.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <cstdint>
#include <functional>

#include "app/telvane/form_layout.h"
#include "app/telvane/window_controller.h"
#include "ui/pages/connection_page.h"
#include "ui/pages/electricity_page.h"
#include "ui/pages/mbus_page.h"
#include "ui/message_dialog.h"
#include "ui/pages/decryption_page.h"
#include "ui/pages/p1_frame_page.h"
#include "ui/pages/parser_page.h"
#include "ui/pages/statistics_page.h"
#include "ui/pages/update_page.h"
#include "ui/widgets/key_indicator.h"
#include "ui/widgets/rich_list.h"
#include "ui/widgets/segment_bar.h"
#include "ui/widgets/slider_switch.h"
#include "ui/widgets/status_bar2.h"

inline constexpr char kSwitchCaptionOn[] = "Parsing - ON";
inline constexpr char kSwitchCaptionOff[] = "Parsing - OFF";

class TForm1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit TForm1(TForm1Controller& controller, QWidget* parent = nullptr);
    ~TForm1() override;

    // FormCreate: the start-up sequence, then every element shows its value.
    void FormCreate();
    // Shows the window as start-up decided: maximized, or in its designed
    // client area of 1280 x 740. Files start-up could not use are then shown
    // in MD1.
    void Show_started();
    // A signal or the end of the desktop session closes the window: an open
    // message is dismissed, no other is shown, and the window closes as soon
    // as the code that showed the message has gone on.
    void Close_for_session_end();

    TForm1Controller& Controller() const { return controller_; }
    QTabWidget* Pager() const { return pager_; }
    QWidget* Page(TPage page) const { return pager_->widget(page); }
    // The part of the "Connection" page that shows the meter links.
    TConnectionPage* Connection_links() const { return connection_links_; }
    TElectricityPage* Electricity_page() const { return electricity_page_; }
    TMbusPage* Mbus_page() const { return mbus_page_; }
    TMessageDialog* MD1() const { return md1_; }
    TStatusBar2* Status_bar() const { return status_bar_; }
    TParserPage* Parser_page() const { return parser_page_; }
    TP1FramePage* P1_frame_page() const { return p1_frame_page_; }
    const TFormLayout& Layout() const { return layout_; }
    // Asks for the file of "Open frame file..."; empty: cancelled. A file
    // dialog unless set otherwise.
    void Set_frame_file_chooser(std::function<QString()> chooser) {
        frame_file_chooser_ = std::move(chooser);
    }

    // The hint of the "Connection" page at the first start.
    QLabel* Start_hint() const { return start_hint_; }

    // --- Keeping results (form1_results.cpp): "Copy rows", "Copy telegram",
    // "Save results...", "Save report...", the "Statistics" page, keys.
    TStatisticsPage* Statistics_page() const { return statistics_page_; }
    // Asks for a file to save to (report: "Save report..."); empty:
    // cancelled. A file dialog unless set otherwise.
    void Set_save_chooser(std::function<QString(bool report)> chooser) {
        save_chooser_ = std::move(chooser);
    }
    void Copy_rows();
    void Copy_telegram();
    void Save_results();
    void Save_report();
    // Writes the report to html_path and its PDF beside it; false with the
    // message shown.
    bool Save_report_to(const QString& html_path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A capture or recording dropped onto the window is opened as by
    // "Open capture...".
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void Setup_results();
    TStatisticsPage* statistics_page_ = nullptr;
    std::function<QString(bool report)> save_chooser_;
    void Build_connection_page(QWidget* page);
    void Connect_links();
    void Render(std::uint32_t parts);
    void Render_status_panel(int panel);
    void Render_key_panel();
    // FormResize.
    void Apply_layout();
    void Play_sound(const QString& name);
    void Render_memo2();

    TForm1Controller& controller_;
    QWidget* client_;
    QTabWidget* pager_;
    TRichList* countries_;
    TRichList* versions_;
    QPushButton* detect_;
    QLabel* detect_reason_;
    TConnectionPage* connection_links_;
    TElectricityPage* electricity_page_;
    TMbusPage* mbus_page_;
    TP1FramePage* p1_frame_page_;
    TParserPage* parser_page_;
    TDecryptionPage* decryption_page_;
    TUpdatePage* update_page_;
    QGroupBox* gb_decryption_keys_;
    TKeyIndicator* aShape2_;
    TKeyIndicator* aShape3_;
    TSliderSwitch* switch_;
    TSegmentBar* progress_;
    TStatusBar2* status_bar_;
    TMessageDialog* md1_;
    TFormLayout layout_;
    bool closing_done_ = false;
    bool shown_once_ = false;
    QLabel* start_hint_ = nullptr;
    std::function<QString()> frame_file_chooser_;
    TCloseCause close_cause_ = TCloseCause::User;
    // Memo2 gets a new telegram's text when its page is in front.
    bool memo2_pending_ = false;
};
