/*
 * Shows the session's figures as an HTML table and three line charts, and limits how often they
 * are redrawn. Session_changed records the figures pointer and the generation wanted. Redraw marks
 * that generation as drawn and restarts the one-second clock. Show_now redraws only a generation
 * that has not yet been drawn. A single-shot timer picks up changes that arrive within the second.
 * The page keeps a pointer to the caller's TSessionFigures, so that object must stay alive until a
 * later Session_changed replaces it.
 */
#include "ui/pages/statistics_page.h"

#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QLineSeries>
#include <QValueAxis>
#include <cmath>

namespace {

QString Seconds(double s) {
    return QString::number(s, 'f', s < 10 ? 2 : 1) + QStringLiteral(" s");
}

// Builds a chart that takes ownership of the given series, with default axes fitted to them and a
// legend only when it plots more than one series.
QChartView* Chart(const QString& title, std::initializer_list<QLineSeries*> series,
                  QWidget* parent) {
    auto* chart = new QChart;
    chart->setTitle(title);
    for (QLineSeries* s : series) chart->addSeries(s);
    chart->createDefaultAxes();
    chart->legend()->setVisible(series.size() > 1);
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

}  // namespace

TStatisticsPage::TStatisticsPage(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    figures_ = new QLabel(this);
    figures_->setObjectName(QStringLiteral("lb_Statistics_figures"));
    figures_->setTextFormat(Qt::RichText);
    figures_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Series 0 to 3 map to charts 0, 1, 1 and 2, the same mapping chart_of uses in Redraw.
    for (auto*& s : series_) s = new QLineSeries;
    series_[0]->setName(QStringLiteral("interval (s)"));
    series_[1]->setName(QStringLiteral("CRC failures"));
    series_[2]->setName(QStringLiteral("findings"));
    series_[3]->setName(QStringLiteral("clock offset (s)"));
    charts_[0] = Chart(QStringLiteral("Reception interval over time"), {series_[0]}, this);
    charts_[1] = Chart(QStringLiteral("CRC failures and findings over time"), {series_[1], series_[2]}, this);
    charts_[2] = Chart(QStringLiteral("Meter clock offset over time"), {series_[3]}, this);
    grid->addWidget(figures_, 0, 0, 3, 1);
    for (int i = 0; i < 3; ++i) grid->addWidget(charts_[i], i, 1);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    // The timer fires once per start. If the page is hidden by then, the redraw is skipped and
    // Show_now covers it later.
    later_.setSingleShot(true);
    connect(&later_, &QTimer::timeout, this, [this] {
        if (isVisible()) Redraw();
    });
}

void TStatisticsPage::Session_changed(const TSessionFigures& session, std::uint64_t generation) {
    session_ = &session;
    // wanted_ records the newest generation even while the page is hidden, so Show_now can tell
    // whether the drawing is stale.
    wanted_ = generation;
    // Nothing while another page is in front: Show_now draws on coming back.
    if (!isVisible()) return;
    // Example: 300 ms after the last redraw, the timer is started for 700 ms. Further changes
    // within that time only update wanted_, and the timer's redraw picks up the newest one.
    if (!since_.isValid() || since_.elapsed() >= 1000) {
        Redraw();
    } else if (!later_.isActive()) {
        later_.start(static_cast<int>(1000 - since_.elapsed()));
    }
}

void TStatisticsPage::Show_now() {
    // drawn_ starts at the largest 64-bit value, so it differs from the initial wanted_ of 0 and
    // from any generation below that maximum.
    if (session_ != nullptr && drawn_ != wanted_) Redraw();
}

void TStatisticsPage::Redraw() {
    if (session_ == nullptr) return;
    // Session_changed measures its one-second limit from this restart.
    since_.start();
    drawn_ = wanted_;
    ++redraws_;
    const TSessionFigures& s = *session_;
    const TSessionTotals& t = s.totals();
    QString h = QStringLiteral("<table cellspacing=\"2\">");
    // Both cells are escaped, so codes and times containing < or & show as text.
    const auto row = [&h](const QString& name, const QString& value) {
        h += QStringLiteral("<tr><td>%1</td><td align=\"right\"><b>%2</b></td></tr>")
                 .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    };
    row(QStringLiteral("Telegrams received"), QString::number(s.received()));
    row(QStringLiteral("Telegrams checked"), QString::number(s.checked()));
    row(QStringLiteral("CRC OK / failed"), QStringLiteral("%1 / %2").arg(t.crc_ok).arg(t.crc_nok));
    row(QStringLiteral("OK PAR NOK SUP ??? MIS"), QStringLiteral("%1 %2 %3 %4 %5 %6")
                                                       .arg(t.ok).arg(t.par).arg(t.nok)
                                                       .arg(t.sup).arg(t.unknown).arg(t.mis));
    row(QStringLiteral("Telegrams with findings"), QString::number(t.with_findings));
    row(QStringLiteral("Advisories"), QString::number(t.advisories));
    row(QStringLiteral("Frames decrypted / failed"),
        QStringLiteral("%1 / %2").arg(s.frames_decrypted()).arg(t.frames_failed));
    const TRunningFigure& iv = s.intervals();
    // The interval and clock rows appear only once a value has been counted, so the mean, minimum
    // and maximum are never shown for an empty figure.
    if (iv.count > 0) {
        row(QStringLiteral("Interval last / mean"), Seconds(iv.last) + " / " + Seconds(iv.mean()));
        row(QStringLiteral("Interval min / max"), Seconds(iv.min) + " / " + Seconds(iv.max));
    }
    row(QStringLiteral("Gaps (over twice the mean)"), QString::number(s.gap_count()));
    const TRunningFigure& co = s.clock_offset();
    if (co.count > 0)
        row(QStringLiteral("Meter clock offset last / max"), Seconds(co.last) + " / " + Seconds(co.max));
    if (!s.first_meter_time().empty())
        row(QStringLiteral("Meter time first / last"),
            QString::fromStdString(s.first_meter_time() + " / " + s.last_meter_time()));
    for (const auto& [code, count] : s.Missing_by_count())
        row(QStringLiteral("Missing ") + QString::fromStdString(code), QString::number(count));
    // Lists at most the first twelve codes that Codes_by_findings returns.
    int shown = 0;
    for (const TCodeFigures* c : s.Codes_by_findings()) {
        if (++shown > 12) break;
        row(QStringLiteral("Findings ") + QString::fromStdString(c->code), QString::number(c->findings));
    }
    h += QStringLiteral("</table>");
    figures_->setText(h);

    // The plots: x is the telegram's number in the session.
    QList<QPointF> points[4];
    for (const TSessionPoint& p : s.Series()) {
        const double x = static_cast<double>(p.telegram);
        // NaN marks a telegram without an interval or clock offset, and those points are left out.
        // CRC and findings get a point for every telegram.
        if (!std::isnan(p.interval)) points[0].append({x, p.interval});
        points[1].append({x, p.crc_failed ? 1.0 : 0.0});
        points[2].append({x, static_cast<double>(p.findings)});
        if (!std::isnan(p.clock_offset)) points[3].append({x, p.clock_offset});
    }
    for (int i = 0; i < 4; ++i) series_[i]->replace(points[i]);
    const int chart_of[4] = {0, 1, 1, 2};
    for (int c = 0; c < 3; ++c) {
        // The bounds start at 0 to 1. The first point of the chart's series replaces them, and
        // later points widen them.
        double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            if (chart_of[i] != c) continue;
            for (const QPointF& p : points[i]) {
                if (!any) { x0 = x1 = p.x(); y0 = y1 = p.y(); any = true; }
                x0 = std::min(x0, p.x()); x1 = std::max(x1, p.x());
                y0 = std::min(y0, p.y()); y1 = std::max(y1, p.y());
            }
        }
        // An empty or flat chart still gets a span of 1: a single point at x 5, y 2 gives x from 5
        // to 6 and y from 2 to 3.
        if (x1 <= x0) x1 = x0 + 1;
        if (y1 <= y0) y1 = y0 + 1;
        QChart* chart = charts_[c]->chart();
        const auto h_axes = chart->axes(Qt::Horizontal);
        const auto v_axes = chart->axes(Qt::Vertical);
        if (!h_axes.isEmpty()) h_axes.front()->setRange(x0, x1);
        // The vertical range always includes 0 and adds 10% above the top: y from 2 to 3 is shown
        // as 0 to 3.3.
        if (!v_axes.isEmpty()) v_axes.front()->setRange(std::min(0.0, y0), y1 * 1.1);
        // Round ticks; telegram numbers and counts are whole.
        for (QAbstractAxis* axis : h_axes + v_axes) {
            auto* values = qobject_cast<QValueAxis*>(axis);
            if (!values) continue;
            const bool whole = axis->orientation() == Qt::Horizontal || c == 1;
            // For chart 1's counts, this overrides the range set above. A y1 of 3 gives 0 to 3
            // with 4 ticks, one per whole number. A y1 of 12 gives 0 to 12 with 6 ticks, which
            // nice numbers then adjust.
            if (c == 1 && axis->orientation() == Qt::Vertical) {
                // Counts: a tick on every whole number while they are few.
                const int top = std::max(1, static_cast<int>(std::ceil(y1)));
                values->setRange(0, top);
                values->setTickCount(std::min(top, 5) + 1);
            }
            // For counts up to 5, nice numbers are skipped, so the range and tick count just set
            // stay as they are.
            if (!(c == 1 && axis->orientation() == Qt::Vertical && y1 <= 5))
                values->applyNiceNumbers();
            // Labels use %d for telegram numbers and counts, and one decimal for seconds.
            values->setLabelFormat(whole ? QStringLiteral("%d") : QStringLiteral("%.1f"));
            if (axis->orientation() == Qt::Horizontal) axis->setTitleText(QStringLiteral("telegram"));
        }
    }
}
