/*
 * Builds the main window as a view over TForm1Controller. The constructor creates the pages,
 * protocol lists, reading switch, key indicators, progress bar and status bar, and connects each
 * widget signal to one controller method. Changes come back through controller signals:
 * View_changed carries a bit set of parts that Render redraws from controller_.View(), and other
 * signals refresh the status panels, the grid, the dashboard pages and the link views. The band
 * under the pager is placed by hand in Apply_layout, from FormResize on every resize. FormCreate
 * draws everything once after construction, and closeEvent saves the window place and closes the
 * controller only on its first call.
 */
#include "ui/form1.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/sound.h"

namespace {

// Pixel sizes of the hand-placed band under the pager: the left margin, the reading switch, the
// key group width and the progress bar height. The last constant is the fixed width of the
// protocol column on the connection page.
constexpr int kMargin = 8;
constexpr int kSwitchWidth = 118;
constexpr int kSwitchHeight = 44;
constexpr int kKeyGroupWidth = 130;
constexpr int kProgressHeight = 16;
constexpr int kProtocolPanelWidth = 290;

// The pages' tab texts: their captions with the letter that Alt chooses the
// page by marked, each letter once ("S" is the "Statistics" page's).
constexpr std::array<const char*, kPageCaptions.size()> kPageTabTexts = {
    "&Connection", "&P1 frame",   "P&arser", "&Electricity data",
    "m&Bus data",  "&Decryption", "&Update"};

// Converts the controller's colour triple to a QColor. Since no alpha is passed, the colour is
// fully opaque.
QColor Colour(TRGB_colour c) {
    return {c.r, c.g, c.b};
}

}  // namespace

// The controller is held by reference and is called again in the destructor, so it must outlive
// the window. Every widget has to exist before the connect calls that name it.
TForm1::TForm1(TForm1Controller& controller, QWidget* parent)
    : QMainWindow(parent), controller_(controller) {
    setObjectName(QStringLiteral("Form1"));
    setAcceptDrops(true);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Form1_client"));
    setCentralWidget(client_);

    // Pages, in their order.
    pager_ = new QTabWidget(client_);
    pager_->setObjectName(QStringLiteral("AdvOfficePager1"));
    // pager_->count() is the index the next page will get, so the switch chooses the page type by
    // position. Pages without their own type get a plain QWidget; this includes the connection
    // page, which Build_connection_page fills afterwards.
    for (const char* caption : kPageCaptions) {
        QWidget* page = nullptr;
        const QString name = QString::fromLatin1(caption);
        switch (pager_->count()) {
            case pgP1_frame:
                page = p1_frame_page_ = new TP1FramePage;
                break;
            case pgParser:
                page = parser_page_ = new TParserPage(controller_.Grid_look());
                break;
            case pgElectricity_data:
                page = electricity_page_ = new TElectricityPage;
                break;
            case pgMbus_data:
                page = mbus_page_ = new TMbusPage;
                break;
            case pgDecryption:
                page = decryption_page_ = new TDecryptionPage;
                break;
            case pgUpdate:
                page = update_page_ = new TUpdatePage;
                break;
            default:
                page = new QWidget;
                break;
        }
        page->setObjectName(name);
        // The tab text's index is read before addTab adds the page, so it is this page's own
        // index.
        pager_->addTab(
            page, QString::fromLatin1(kPageTabTexts[static_cast<std::size_t>(pager_->count())]));
    }
    // This creates countries_, versions_, detect_ and connection_links_. The connect calls below
    // and Connect_links dereference them, so it has to come first.
    Build_connection_page(pager_->widget(pgConnection));

    // Key indicators, reading switch, progress bar, status bar.
    gb_decryption_keys_ = new QGroupBox(QStringLiteral("Decryption keys"), client_);
    gb_decryption_keys_->setObjectName(QStringLiteral("gb_decryption_keys"));
    auto* keys_row = new QHBoxLayout(gb_decryption_keys_);
    keys_row->setContentsMargins(6, 2, 6, 4);
    aShape2_ = new TKeyIndicator(QStringLiteral("AK"), gb_decryption_keys_);
    aShape2_->setObjectName(QStringLiteral("aShape2"));
    aShape3_ = new TKeyIndicator(QStringLiteral("EK"), gb_decryption_keys_);
    aShape3_->setObjectName(QStringLiteral("aShape3"));
    keys_row->addWidget(aShape2_);
    keys_row->addWidget(aShape3_);

    // The switch starts disabled. It is enabled only when Render handles vpSwitch with
    // switch_enabled set.
    switch_ = new TSliderSwitch(client_);
    switch_->setObjectName(QStringLiteral("Slider_read_P1"));
    switch_->Set_captions(QString::fromLatin1(kSwitchCaptionOn),
                          QString::fromLatin1(kSwitchCaptionOff));
    switch_->setEnabled(false);

    progress_ = new TSegmentBar(client_);
    progress_->setObjectName(QStringLiteral("AdvSmoothProgressBar1"));
    // This maximum holds only until Render with vpProgressBar sets progress_max.
    progress_->setMaximum(1000);
    progress_->hide();

    status_bar_ = new TStatusBar2(client_);
    status_bar_->setObjectName(QStringLiteral("StatusBar2"));

    md1_ = new TMessageDialog(this);
    // The controller shows its messages through this callback. The destructor clears it, so the
    // controller stops calling into a dialog that no longer exists.
    controller_.Set_message_dialog([this](const TMessage& m) { return md1_->Execute(m); });

    // Events to the controller.
    connect(switch_, &TSliderSwitch::clicked, this,
            [this](bool on) { controller_.Slider_read_P1StateChanged(on); });
    connect(countries_, &TRichList::Item_chosen, this,
            [this](int i) { controller_.asc_Protocol_countriesItemClick(i); });
    connect(versions_, &TRichList::Item_chosen, this,
            [this](int i) { controller_.asc_ProtocolItemClick(i); });
    // Memo2's text is drawn lazily, only when its page becomes current.
    connect(pager_, &QTabWidget::currentChanged, this, [this](int page) {
        controller_.Page_shown(page);
        if (page == pgP1_frame) Render_memo2();
    });
    // Detect reads Memo2's text. Rendering it first keeps a stale telegram from being checked.
    connect(detect_, &QPushButton::clicked, this, [this] {
        // Memo2 gets its text when its page is shown: bring it up to date first.
        Render_memo2();
        controller_.Button_Detect_Click(p1_frame_page_->Memo2()->toPlainText());
    });
    connect(p1_frame_page_, &TP1FramePage::Parse_clicked, this,
            [this](const QString& text) { controller_.Button_Parse_P1_frame_Click(text); });
    // The chooser is held in a member. If it is empty, or its dialog is cancelled, the path is
    // empty and nothing is opened.
    frame_file_chooser_ = [this] {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("Open frame file"), QString(),
            QStringLiteral("Frame files (*.bin *.hex *.txt);;All files (*)"));
    };
    connect(p1_frame_page_, &TP1FramePage::Open_frame_file_clicked, this, [this] {
        const QString path = frame_file_chooser_ ? frame_file_chooser_() : QString();
        if (!path.isEmpty()) controller_.Open_frame_file(path);
    });
    connect(parser_page_, &TParserPage::Reset_counters_clicked, this,
            [this] { controller_.Button_Reset_CRC_counters_Click(); });
    connect(parser_page_, &TParserPage::Column_check_box_clicked, this,
            [this](int c, bool checked) { controller_.Column_check_box_Click(c, checked); });
    connect(parser_page_, &TParserPage::Column_resized, this,
            [this](int c, int w) { controller_.Grid_column_resized(c, w); });
    connect(parser_page_, &TParserPage::Row_clicked, this,
            [this](int row) { controller_.Grid_cell_Click(row); });
    connect(decryption_page_, &TDecryptionPage::Ak_edited, this,
            [this](const QString& t) { controller_.le_GAK2Change(t); });
    connect(decryption_page_, &TDecryptionPage::Dk_edited, this,
            [this](const QString& t) { controller_.le_GUEK2Change(t); });
    connect(decryption_page_, &TDecryptionPage::Check_keys_clicked, this,
            [this] { controller_.Button14Click(); });
    connect(decryption_page_, &TDecryptionPage::Preset_clicked, this,
            [this](int p) { controller_.Key_preset_Click(p); });
    connect(decryption_page_, &TDecryptionPage::Remember_keys_clicked, this,
            [this](bool checked) { controller_.cb_Remember_keysClick(checked); });
    connect(update_page_, &TUpdatePage::Check_for_update_clicked, this,
            [this] { controller_.Button1Click(); });

    // Values from the controller.
    connect(&controller_, &TForm1Controller::View_changed, this, &TForm1::Render);
    connect(&controller_, &TForm1Controller::Status_panel_changed, this,
            &TForm1::Render_status_panel);
    // The changed row passed with the signal is ignored. The whole grid is refreshed, then the
    // filled rows are shown.
    connect(&controller_, &TForm1Controller::Grid_changed, this, [this](int) {
        parser_page_->Grid_view()->Refresh();
        parser_page_->Grid_view()->Show_rows(controller_.Check().filled_rows);
    });
    connect(&controller_, &TForm1Controller::Play_sound, this, &TForm1::Play_sound);
    // One dashboard view feeds both the electricity page and the mBus page, so they always show
    // the same reading.
    connect(&controller_, &TForm1Controller::Dashboard_updated, this,
            [this](const TDashboardView& view, const TPowerTrend& trend) {
                electricity_page_->Show(view);
                electricity_page_->Show_trend(trend);
                mbus_page_->Show(view);
            });
    // Connect_links uses connection_links_, which Build_connection_page created above.
    Connect_links();
    Setup_results();  // copy, save, report, statistics, keys: form1_results.cpp

    // Below this size the layout rule no longer keeps every element in
    // sight (the reading switch, the grid's scroll bar).
    setMinimumSize(kLayoutMinWidth, kLayoutMinHeight);
    // The designed size is applied here. Resizing triggers resizeEvent, which runs Apply_layout.
    resize(kDesignedClientWidth, kDesignedClientHeight);
}

// Clears the message callback, so the controller never calls md1_ once the window is gone.
TForm1::~TForm1() {
    controller_.Set_message_dialog({});
}

// Builds the page as an optional start hint over a row. In that row, the protocol column has a
// fixed width and the connection links take the rest.
void TForm1::Build_connection_page(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(6, 6, 6, 6);
    start_hint_ = new QLabel(page);
    start_hint_->setObjectName(QStringLiteral("lb_start_hint"));
    start_hint_->setWordWrap(true);
    start_hint_->setStyleSheet(
        QStringLiteral("QLabel { background: #FFF8D0; border: 1px solid #E0C860; padding: 4px; }"));
    start_hint_->hide();
    outer->addWidget(start_hint_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(row, 1);
    auto* protocol = new QWidget(page);
    protocol->setObjectName(QStringLiteral("Protocol_choice"));
    protocol->setFixedWidth(kProtocolPanelWidth);
    auto* column = new QVBoxLayout(protocol);
    column->setContentsMargins(0, 0, 0, 0);
    countries_ = new TRichList(protocol);
    countries_->setObjectName(QStringLiteral("asc_Protocol_countries"));
    versions_ = new TRichList(protocol);
    versions_->setObjectName(QStringLiteral("asc_Protocol"));
    detect_ = new QPushButton(QStringLiteral("Detect"), protocol);
    detect_->setObjectName(QStringLiteral("Button_Detect"));
    detect_->setToolTip(
        QStringLiteral("Checks the last received or pasted telegram against every protocol and "
                       "chooses the one that fits best"));
    detect_reason_ = new QLabel(protocol);
    detect_reason_->setObjectName(QStringLiteral("lb_Detect_reason"));
    // Plain text, so a detect reason is never read as markup.
    detect_reason_->setTextFormat(Qt::PlainText);
    detect_reason_->setWordWrap(true);
    detect_reason_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for three lines, so the lists keep their size whatever it says.
    detect_reason_->setMinimumHeight(3 * detect_reason_->fontMetrics().lineSpacing() + 4);
    // Stretch factors 3 and 2 split the column's spare height 3 to 2 between the country list and
    // the version list.
    column->addWidget(countries_, 3);
    column->addWidget(versions_, 2);
    column->addWidget(detect_, 0, Qt::AlignLeft);
    column->addWidget(detect_reason_);
    row->addWidget(protocol);
    connection_links_ = new TConnectionPage(page);
    connection_links_->setObjectName(QStringLiteral("Connection_links"));
    row->addWidget(connection_links_, 1);
}

// Connects the connection page both ways: controller view changes redraw the USB, radio and
// other-input views, and their buttons and list choices call the matching controller method.
void TForm1::Connect_links() {
    TConnectionPage* page = connection_links_;
    connect(&controller_, &TForm1Controller::Usb_view_changed, this,
            [this] { connection_links_->Show_usb(controller_.Usb_link().View()); });
    connect(&controller_, &TForm1Controller::Radio_view_changed, this,
            [this] { connection_links_->Show_radio(controller_.Radio_link().View()); });
    connect(page, &TConnectionPage::Usb_open_clicked, this,
            [this] { controller_.Usb_link().Button_OpenClick(); });
    connect(page, &TConnectionPage::Usb_close_clicked, this,
            [this] { controller_.Usb_link().Button_CloseClick(); });
    connect(page, &TConnectionPage::Usb_refresh_clicked, this,
            [this] { controller_.Usb_link().Button_RefreshClick(); });
    connect(page, &TConnectionPage::Usb_item_selected, this,
            [this](int i) { controller_.Usb_link().AdvSmoothListBox1_USB_devicesItemSelected(i); });
    connect(page, &TConnectionPage::Radio_open_clicked, this,
            [this] { controller_.Radio_link().bt_QOV_OPENClick(); });
    connect(page, &TConnectionPage::Radio_close_clicked, this,
            [this] { controller_.Radio_link().bt_QOV_CLOSEClick(); });
    connect(page, &TConnectionPage::Radio_refresh_clicked, this,
            [this] { controller_.Radio_link().bt_QOV_refreshClick(); });
    connect(page, &TConnectionPage::Radio_item_selected, this,
            [this](int i) { controller_.Radio_link().Item_selected(i); });

    // The other-inputs group is captured by pointer. It belongs to the page, which this window
    // owns, so it lives as long as these connections.
    TOtherInputsGroup* other = page->Other_inputs();
    connect(&controller_, &TForm1Controller::Other_view_changed, this,
            [this, other] { other->Show(controller_.Other_view()); });
    connect(other, &TOtherInputsGroup::Serial_refresh_clicked, this,
            [this] { controller_.Serial_refresh_Click(); });
    connect(other, &TOtherInputsGroup::Serial_item_selected, this,
            [this](int i) { controller_.Serial_item_selected(i); });
    connect(other, &TOtherInputsGroup::Serial_line_changed, this,
            [this](int i) { controller_.Serial_line_changed(i); });
    connect(other, &TOtherInputsGroup::Serial_open_clicked, this,
            [this](const QString& path) { controller_.Serial_open_Click(path); });
    connect(other, &TOtherInputsGroup::Net_open_clicked, this,
            [this](const QString& host, const QString& port) {
                controller_.Net_open_Click(host, port);
            });
    // A cancelled dialog gives an empty path, and then no capture is opened.
    connect(other, &TOtherInputsGroup::Open_capture_clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Open capture or recording"), QString(),
            tr("Captures and recordings (*.p1 *.rec *.txt *.bin *.log);;All files (*)"));
        if (!path.isEmpty()) controller_.Open_capture(path);
    });
    connect(other, &TOtherInputsGroup::File_item_clicked, this,
            [this](int i) { controller_.File_item_Click(i); });
    connect(other, &TOtherInputsGroup::Replay_pause_clicked, this,
            [this] { controller_.Replay_pause_Click(); });
    connect(other, &TOtherInputsGroup::Replay_pace_changed, this,
            [this](int i) { controller_.Replay_pace_changed(i); });
    connect(other, &TOtherInputsGroup::Close_clicked, this,
            [this] { controller_.Other_close_Click(); });
    // While recording, a click passes an empty path without asking for a file. Otherwise the path
    // chosen in the save dialog is passed, and a cancelled dialog sends nothing.
    connect(other, &TOtherInputsGroup::Record_clicked, this, [this] {
        if (controller_.Other_view().recording) {
            controller_.Record_Click({});
            return;
        }
        const QString path = QFileDialog::getSaveFileName(this, tr("Record into"), QString(),
                                                          tr("Recordings (*.rec);;All files (*)"));
        if (!path.isEmpty()) controller_.Record_Click(path);
    });
}

// A drag is accepted only when its first URL is a local file. Otherwise the proposed action is not
// accepted, so the cursor shows no drop.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

// Only the first dropped file is opened, as a capture. Any other URLs are ignored.
void TForm1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    controller_.Open_capture(urls.front().toLocalFile());
}

// Runs after construction. ~0u sets every bit, so Render draws each part once. The status panels,
// link views and grid are drawn directly, because no change signal has fired for them yet.
void TForm1::FormCreate() {
    controller_.Init_form();
    Render(~0u);
    for (int p = 0; p < kStatusPanels; ++p) Render_status_panel(p);
    connection_links_->Show_usb(controller_.Usb_link().View());
    connection_links_->Show_radio(controller_.Radio_link().View());
    connection_links_->Other_inputs()->Show(controller_.Other_view());
    parser_page_->Grid_view()->Refresh();
    parser_page_->Grid_view()->Show_rows(controller_.Check().filled_rows);
}

void TForm1::Show_started() {
    const TForm1View& v = controller_.View();
    if (v.place) {
        // The place of the run before, kept on a screen that is there now.
        QRect r(v.place->left, v.place->top, v.place->width, v.place->height);
        // The saved size is raised to at least the minimum. If the centre lies on a screen, the
        // size is capped to that screen's available area but never below the minimum. If the
        // centre is on no screen, only the raise to the minimum applies.
        r.setSize(r.size().expandedTo(minimumSize()));
        if (const QScreen* screen = QGuiApplication::screenAt(r.center())) {
            const QRect available = screen->availableGeometry();
            r.setSize(r.size().boundedTo(available.size()).expandedTo(minimumSize()));
        }
        // The place is the one normalGeometry() gave: without the frame.
        setGeometry(r);
        // The normal place is set before maximizing, so un-maximizing later returns to it.
        if (v.place->maximized) {
            showMaximized();
        } else {
            show();
        }
    } else if (v.start_maximized) {
        showMaximized();
    } else {
        resize(kDesignedClientWidth, kDesignedClientHeight);
        show();
    }
    // The zero-delay timer runs the startup-problem messages after show returns and the event loop
    // resumes, so they come up over a window that is already shown.
    if (!controller_.Startup_problems().empty())
        QTimer::singleShot(0, this, [this] { controller_.Show_startup_problems(); });
}

// The cause is stored before close(), so closeEvent passes Session to Close_form.
void TForm1::Close_for_session_end() {
    close_cause_ = TCloseCause::Session;
    controller_.Session_ending();
    if (md1_->Executing()) {
        // Closed from inside the message's event loop, the window would shut
        // down under the code that waits for the answer: that code goes on
        // first.
        md1_->reject();
        // Each retry runs on a later pass of the event loop. Session_ending runs again on each
        // pass, until the dialog has returned and close() can run.
        QTimer::singleShot(0, this, &TForm1::Close_for_session_end);
        return;
    }
    close();
}

// Records that the window was shown at least once. closeEvent saves the window place only then.
void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    shown_once_ = true;
}

// closing_done_ makes a later close event skip the save and the Close_form call. The event is
// always accepted, so the window never refuses to close.
void TForm1::closeEvent(QCloseEvent* event) {
    // FormClose: the settings, the protocol choice and the keys are saved.
    if (!closing_done_) {
        closing_done_ = true;
        // Its place is kept only when the window was shown at all.
        if (shown_once_) {
            // normalGeometry is the place the window has when not maximized. When it is invalid,
            // the current geometry is used instead.
            const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
            controller_.Set_window_place({r.x(), r.y(), r.width(), r.height(), isMaximized()});
        }
        controller_.Close_form(close_cause_);
    }
    event->accept();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Apply_layout();
}

// For example, with pager_height 500, band_top is 508. The key group sits 6 px left of the switch,
// 4 px higher and 4 px taller. The progress bar width is switch_left - 130 - 6 - 16, but at least
// 50: a switch_left of 700 gives 548.
void TForm1::Apply_layout() {
    // The rule takes the window's size; the client area is what a window
    // manager leaves inside its frame, so the positions fit whatever frame it draws.
    const QSize size = client_->size();
    layout_ = FormResize(size.width(), size.height());
    const TFormLayout& l = layout_;
    const int status_height = status_bar_->sizeHint().height();
    pager_->setGeometry(kMargin, 4, l.pager_width, l.pager_height);
    const int band_top = 4 + l.pager_height + 4;
    switch_->setGeometry(l.switch_left, band_top, kSwitchWidth, kSwitchHeight);
    gb_decryption_keys_->setGeometry(l.switch_left - kKeyGroupWidth - 6, band_top - 4,
                                     kKeyGroupWidth, kSwitchHeight + 4);
    progress_->setGeometry(kMargin, l.progress_top,
                           std::max(l.switch_left - kKeyGroupWidth - 6 - 2 * kMargin, 50),
                           kProgressHeight);
    // The status bar sits at the bottom of the larger of the client height and l.H, and spans the
    // larger of the width and l.W. So when the client is smaller than the layout, the bar stays at
    // the layout's bottom.
    status_bar_->setGeometry(0, std::max(size.height(), l.H) - status_height,
                             std::max(size.width(), l.W), status_height);
    // The parser page places its own widgets from the same layout, so it follows every resize.
    parser_page_->Apply_layout(l);
}

// The panel indexes both status_panels and status_tips, so it is expected to lie in 0 to
// kStatusPanels - 1, as the loop in FormCreate passes.
void TForm1::Render_status_panel(int panel) {
    status_bar_->Set_panel_text(panel, controller_.View().status_panels[panel]);
    status_bar_->Set_panel_tip(panel, controller_.View().status_tips[panel]);
}

// Visibility comes from the view's key panel. The two indicator colours come from the controller's
// key page, through Key_indicator_RGB.
void TForm1::Render_key_panel() {
    const TForm1View& v = controller_.View();
    const TKeyPanelView& k = v.key_panel;
    const TKey_page_view& keys = controller_.Key_page();
    gb_decryption_keys_->setVisible(k.gb_decryption_keys);
    aShape2_->setVisible(k.aShape2);
    aShape3_->setVisible(k.aShape3);
    aShape2_->Set_colour(Colour(Key_indicator_RGB(keys.ak_indicator)));
    aShape3_->Set_colour(Colour(Key_indicator_RGB(keys.ek_indicator)));
    decryption_page_->Show_keys(k, keys);
}

// parts is a bit set: each bit redraws one area from the current view, and bits combine.
// FormCreate passes ~0u to draw everything.
void TForm1::Render(std::uint32_t parts) {
    const TForm1View& v = controller_.View();
    if (parts & vpCaption) setWindowTitle(v.caption);
    if (parts & vpPage) pager_->setCurrentIndex(v.page);
    if (parts & vpCountries) {
        countries_->Set_header(v.countries.header);
        countries_->Set_items(v.countries.captions, v.countries.items);
        countries_->Set_footer(v.countries.footer);
        countries_->Set_selected(v.countries.selected);
    }
    if (parts & vpVersions) {
        versions_->Set_header(v.versions.header);
        versions_->Set_items(v.versions.captions, v.versions.items);
        versions_->Set_footer(v.versions.footer);
        versions_->Set_selected(v.versions.selected);
    }
    if (parts & vpKeyPanel) Render_key_panel();
    if (parts & vpPresets) decryption_page_->Show_presets(v.key_panel);
    if (parts & vpSwitch) {
        switch_->setChecked(v.switch_on);
        switch_->setEnabled(v.switch_enabled);
        switch_->setToolTip(v.switch_enabled ? QString() : v.switch_disabled_tip);
        switch_->update();
    }
    if (parts & vpProgressBar) {
        progress_->setMaximum(v.progress_max);
        progress_->setVisible(v.progress_visible);
    }
    // The position is also set when only the bar's settings change, so a new maximum is always
    // followed by the position from the same view.
    if (parts & (vpProgress | vpProgressBar)) progress_->setValue(v.progress_position);
    // The text is marked pending and the read-only state is applied at once. The text itself is
    // drawn now only if its page is current; otherwise it waits for the tab to be shown or for
    // Detect.
    if (parts & vpMemo2) {
        memo2_pending_ = true;
        p1_frame_page_->Memo2()->setReadOnly(v.memo2_read_only);
        if (pager_->currentIndex() == pgP1_frame) Render_memo2();
    }
    // Memo1 is hidden: its text is made only when someone shows it.
    if ((parts & vpMemo1) && !p1_frame_page_->Memo1()->isHidden())
        p1_frame_page_->Set_memo1(controller_.Memo1_text());
    if (parts & vpParseButton) p1_frame_page_->Set_parse_button_visible(v.parse_button_visible);
    if (parts & vpFrameNote) {
        p1_frame_page_->Set_note(v.frame_note, v.frame_note_error);
        p1_frame_page_->Set_hint(v.memo2_hint);
        // A positive error line needs Memo2's text to be current before the cursor is moved to the
        // error position.
        if (v.memo2_error_line > 0) {
            Render_memo2();
            p1_frame_page_->Show_position(v.memo2_error_line, v.memo2_error_column);
        }
    }
    if (parts & vpLastFrame) decryption_page_->Show_last_frame(v.last_frame);
    if (parts & vpGridSource) parser_page_->Show_source(v.grid_source);
    if (parts & vpStartHint) {
        start_hint_->setText(v.start_hint);
        start_hint_->setVisible(!v.start_hint.isEmpty());
    }
    if (parts & vpColumns) parser_page_->Show_columns();
    if (parts & vpDetail) parser_page_->Show_detail(controller_.Detail());
    if (parts & vpWhatsNew) update_page_->Set_whats_new(v.whats_new);
    if (parts & vpDetect) detect_reason_->setText(v.detect_reason);
    if (parts & vpVersionNotice) {
        status_bar_->Set_message(v.version_notice);
        parser_page_->Show_version_notice(v.version_notice);
    }
    if (parts & vpUpdateProgress)
        update_page_->Set_download_progress(v.update_received, v.update_total);
}

// The pending flag is cleared before drawing, so calls with nothing new return at once.
void TForm1::Render_memo2() {
    if (!memo2_pending_) return;
    memo2_pending_ = false;
    const TForm1View& v = controller_.View();
    p1_frame_page_->Set_memo2(v.memo2, v.memo2_read_only);
}

// Passes the sound's name, converted to a standard string, to Play_sound_from_resource.
void TForm1::Play_sound(const QString& name) {
    Play_sound_from_resource(name.toStdString());
}
