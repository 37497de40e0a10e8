// TForm1's part for keeping results: "Copy rows" and "Copy telegram" (Ctrl+C
// and the grid's context menu), "Save results..." (Ctrl+S), "Save
// report..." (Ctrl+Shift+S), "Open capture..." (Ctrl+O), "Parse P1 frame"
// (F5, Ctrl+Return), and the "Statistics" page after "Update".
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>

#include "app/telvane/results_export.h"
#include "session/session_report.h"
#include "ui/form1.h"
#include "ui/report_writer.h"

// Adds the "Statistics" page as a new tab, keeps it fed from the controller's session part, and
// registers the window shortcuts, the grid's copy action and the grid's context menu. It uses
// pager_, parser_page_ and p1_frame_page_, so it can only run once they exist.
void TForm1::Setup_results() {
    statistics_page_ = new TStatisticsPage;
    statistics_page_->setObjectName(QStringLiteral("Statistics"));
    pager_->addTab(statistics_page_, QStringLiteral("&Statistics"));
    // The page is told to show itself only when its own tab becomes current. Switching to any
    // other tab does nothing here.
    connect(pager_, &QTabWidget::currentChanged, this, [this](int page) {
        if (pager_->widget(page) == statistics_page_) statistics_page_->Show_now();
    });
    TSessionController& session = controller_.Session_part();
    // Hands the page the session's current figures together with its generation. It runs once
    // right away and then on each grid change.
    const auto changed = [this, &session] {
        statistics_page_->Session_changed(session.Figures(), session.Generation());
    };
    // Queued: the session counts the telegram after the grid has shown it.
    connect(&controller_, &TForm1Controller::Grid_changed, statistics_page_, changed,
            Qt::QueuedConnection);
    // Called once now so the page shows the session as it is before the first grid change arrives.
    changed();

    // Builds a QAction owned by the window with WindowShortcut context and adds it to the window,
    // so its keys work whichever page is in front.
    const auto action = [this](const QString& text, std::initializer_list<QKeySequence> keys,
                               auto slot) {
        auto* a = new QAction(text, this);
        a->setShortcuts(QList<QKeySequence>(keys));
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    action(QStringLiteral("Save results..."), {QKeySequence(Qt::CTRL | Qt::Key_S)},
           [this] { Save_results(); });
    action(QStringLiteral("Save report..."), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
           [this] { Save_report(); });
    action(QStringLiteral("Open capture..."), {QKeySequence(Qt::CTRL | Qt::Key_O)}, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, tr("Open capture or recording"), QString(),
            tr("Captures and recordings (*.p1 *.rec *.txt *.bin *.log);;All files (*)"));
        // An empty path means the dialog was cancelled, and then nothing is opened.
        if (!path.isEmpty()) controller_.Open_capture(path);
    });
    action(QStringLiteral("Parse P1 frame"),
           {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
            QKeySequence(Qt::CTRL | Qt::Key_Enter)},
           [this] {
               // The shortcuts do nothing while the controller's view hides the parse button, so
               // F5 cannot parse when the button itself could not be clicked.
               if (!controller_.View().parse_button_visible) return;
               controller_.Button_Parse_P1_frame_Click(
                   p1_frame_page_->Memo2()->toPlainText());
           });

    // The grid: Ctrl+C and its context menu.
    TResultsGridView* grid = parser_page_->Grid_view();
    // Owned by the grid and limited to it by WidgetShortcut, so Ctrl+C copies rows only while the
    // grid has focus. In other fields Ctrl+C keeps its usual meaning.
    auto* copy = new QAction(QStringLiteral("Copy rows"), grid);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TForm1::Copy_rows);
    grid->addAction(copy);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu reuses the same copy action, so the menu entry and Ctrl+C stay one command. The
    // menu lives on the stack and is gone once exec returns.
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid, copy](const QPoint& at) {
        QMenu menu(grid);
        menu.addAction(copy);
        menu.addAction(QStringLiteral("Copy telegram"), this, &TForm1::Copy_telegram);
        menu.addSeparator();
        menu.addAction(QStringLiteral("Save results..."), this, &TForm1::Save_results);
        menu.addAction(QStringLiteral("Save report..."), this, &TForm1::Save_report);
        // The requested point is in viewport coordinates, so it is mapped from the viewport rather
        // than from the grid.
        menu.exec(grid->viewport()->mapToGlobal(at));
    });
}

// Puts the selected rows on the clipboard as both plain text and HTML, so a paste target can take
// either form. With no selection, the clipboard is left unchanged.
void TForm1::Copy_rows() {
    const std::vector<int> rows = parser_page_->Grid_view()->Selected_grid_rows();
    if (rows.empty()) return;
    const TRowsText t = Grid_rows_text(controller_.Grid(), rows);
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(t.text));
    mime->setHtml(QString::fromStdString(t.html));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void TForm1::Copy_telegram() {
    const std::string& telegram = controller_.Check_part().Last_telegram();
    if (telegram.empty()) return;
    // Latin-1 maps each byte to one character, so the telegram's bytes are copied one for one
    // whatever they hold. With no telegram, the clipboard stays as it was.
    QApplication::clipboard()->setText(QString::fromLatin1(telegram.data(),
                                                           static_cast<qsizetype>(telegram.size())));
}

void TForm1::Save_results() {
    const QString path =
        save_chooser_ ? save_chooser_(false)
                      : QFileDialog::getSaveFileName(
                            this, QStringLiteral("Save results"), QString(),
                            QStringLiteral("Rows as JSON (*.json);;Rows as CSV (*.csv);;"
                                           "Received telegrams as a recording (*.rec)"));
    if (!path.isEmpty()) controller_.Save_results(path);
}

void TForm1::Save_report() {
    const QString path = save_chooser_ ? save_chooser_(true)
                                       : QFileDialog::getSaveFileName(
                                             this, QStringLiteral("Save report"), QString(),
                                             QStringLiteral("Report (*.html)"));
    if (!path.isEmpty()) Save_report_to(path);
}

// Grabs the Electricity page, asks the controller for the report HTML with that picture, writes
// the HTML, and then writes the PDF from the same HTML, figures and image. If the HTML cannot be
// written, no PDF is attempted. Either failure shows one MD1 message and returns false.
bool TForm1::Save_report_to(const QString& html_path) {
    // The "Electricity data" page as the user sees it, at its designed size
    // when it is not in front.
    QWidget* page = electricity_page_;
    // A page that is not in front may not have its laid-out size, so it takes the size of the
    // current page before it is grabbed.
    if (!page->isVisible()) page->resize(pager_->currentWidget()->size());
    const QImage electricity = page->grab().toImage();
    const std::string picture =
        "<h2>Electricity data</h2><p>" +
        Png_img_element(electricity, QStringLiteral("The \"Electricity data\" page")) + "</p>";
    const std::string html = controller_.Report_html(picture);
    std::string message;
    if (!Save_whole(html_path.toStdString(), html, message)) {
        // The text is HTML-escaped because MD1 shows rich text. Without this, a message containing
        // < or & would be read as markup.
        controller_.Show_message({QString::fromLatin1(kMessageCaption),
                                  QString::fromStdString(message).toHtmlEscaped(),
                                  {{QStringLiteral("OK"), mrOK}}});
        return false;
    }
    const QString pdf = Report_pdf_path(html_path);
    std::string error;
    if (!Write_report_pdf(pdf, html, controller_.Session_figures(), electricity, error)) {
        controller_.Show_message(
            {QString::fromLatin1(kMessageCaption),
             QString::fromStdString(pdf.toStdString() + ": cannot be written (" + error + ")")
                 .toHtmlEscaped(),
             {{QStringLiteral("OK"), mrOK}}});
        return false;
    }
    return true;
}
