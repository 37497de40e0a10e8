/*
 * Turns a session report's HTML into a PDF and draws the pictures that go into it.
 * Write_report_pdf replaces the first two inline SVG elements and the first PNG data URI with
 * resource names. It registers under those names the histogram and power images drawn here, plus
 * the given electricity image, then prints the document to A4 pages in memory and writes the whole
 * file. Png_img_element makes an img element that carries a picture as a base64 PNG data URI.
 * Report_pdf_path derives the PDF's file name from the HTML one.
 */
#include "ui/report_writer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "session/session_report.h"

namespace {

// Both drawn pictures are 640 by 220 pixels, with a 36-pixel margin at the left and bottom for
// labels and the caption.
constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 220;
constexpr int kMargin = 36;

// The resource names the PDF's document takes its pictures from.
const QString kHistogramName = QStringLiteral("telvane-histogram");
const QString kPowerName = QStringLiteral("telvane-power");
const QString kElectricityName = QStringLiteral("telvane-electricity");

QImage Blank() {
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Draws the x axis 36 pixels above the bottom and the y axis 36 pixels from the left, and centres
// the caption in the last 16 pixels.
void Frame(QPainter& p, const QString& caption) {
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.drawLine(kMargin, kPictureHeight - kMargin, kPictureWidth - 8, kPictureHeight - kMargin);
    p.drawLine(kMargin, 8, kMargin, kPictureHeight - kMargin);
    p.drawText(QRect(0, kPictureHeight - 16, kPictureWidth, 16), Qt::AlignCenter, caption);
}

}  // namespace

std::string Png_img_element(const QImage& image, const QString& alt) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The width attribute caps the displayed width at 900 pixels; the encoded PNG keeps the
    // image's full size.
    return "<img alt=\"" + alt.toHtmlEscaped().toStdString() + "\" width=\"" +
           std::to_string(std::min(image.width(), 900)) + "\" src=\"data:image/png;base64," +
           png.toBase64().toStdString() + "\">";
}

QString Report_pdf_path(const QString& html_path) {
    const QFileInfo info(html_path);
    const QString suffix = info.suffix();
    // report.HTML becomes report.pdf, keeping everything before the suffix. Any other name, such
    // as report.txt or report, gets .pdf appended.
    if (suffix.compare(QStringLiteral("html"), Qt::CaseInsensitive) == 0 ||
        suffix.compare(QStringLiteral("htm"), Qt::CaseInsensitive) == 0)
        return html_path.left(html_path.size() - suffix.size()) + QStringLiteral("pdf");
    return html_path + QStringLiteral(".pdf");
}

QImage Interval_histogram_image(const TSessionFigures& s) {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& bins = s.interval_histogram();
    // The tallest bin sets the scale; when every bin is 0, no bar has height.
    const std::int64_t most = *std::max_element(bins.begin(), bins.end());
    const int plot_w = kPictureWidth - kMargin - 8;
    const int plot_h = kPictureHeight - kMargin - 12;
    // The bars share the plot width evenly, each inset 3 pixels on both sides. The integer
    // division leaves any remainder blank at the right.
    const int bar_w = plot_w / static_cast<int>(kIntervalBins);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    for (std::size_t i = 0; i < kIntervalBins; ++i) {
        const int x = kMargin + static_cast<int>(i) * bar_w;
        // Example: with plot_h 172, a bin of 5 and a tallest bin of 20, the bar is 43 pixels high.
        const int h = most > 0 ? static_cast<int>(plot_h * bins[i] / most) : 0;
        p.fillRect(QRect(x + 3, kPictureHeight - kMargin - h, bar_w - 6, h), QColor(0x3C, 0x78, 0xB4));
        p.setPen(Qt::black);
        if (bins[i] > 0)
            p.drawText(QRect(x, kPictureHeight - kMargin - h - 14, bar_w, 12), Qt::AlignCenter,
                       QString::number(bins[i]));
        p.drawText(QRect(x, kPictureHeight - kMargin + 2, bar_w, 12), Qt::AlignCenter,
                   QString::fromUtf8(Interval_bin_label(i).data(),
                                     static_cast<qsizetype>(Interval_bin_label(i).size())));
    }
    Frame(p, QStringLiteral("interval between telegrams"));
    return image;
}

QImage Power_trend_image(const TSessionFigures& s) {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Only telegrams with a power value are plotted; lo and hi start from the first such value.
    const std::vector<TSessionPoint> series = s.Series();
    std::vector<QPointF> points;
    double lo = 0, hi = 0;
    for (const TSessionPoint& pt : series) {
        if (std::isnan(pt.power)) continue;
        if (points.empty()) lo = hi = pt.power;
        lo = std::min(lo, pt.power);
        hi = std::max(hi, pt.power);
        points.emplace_back(static_cast<double>(pt.telegram), pt.power);
    }
    // A range under 1 W is widened to 1, so the scaling below never divides by zero. A constant
    // 500 W draws a line along the baseline, with labels 500 and 501.
    if (hi - lo < 1) hi = lo + 1;
    const int plot_w = kPictureWidth - kMargin - 8;
    const int plot_h = kPictureHeight - kMargin - 12;
    // With a single point no line is drawn, only the labels.
    if (points.size() > 1) {
        const double first = points.front().x(), last = points.back().x();
        // x is the telegram number scaled from the first to the last, with a span of at least 1.
        // Example: for telegrams 10 to 30, telegram 20 lands at 36 + 0.5 × 596 = 334.
        const double span = std::max(1.0, last - first);
        QPolygonF line;
        for (const QPointF& pt : points)
            line << QPointF(kMargin + (pt.x() - first) / span * plot_w,
                            kPictureHeight - kMargin - (pt.y() - lo) / (hi - lo) * plot_h);
        p.setPen(QPen(QColor(0xC8, 0x50, 0x28), 1.5));
        p.drawPolyline(line);
    }
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    // hi labels the top and lo the baseline, both rounded to whole watts.
    p.drawText(QRect(0, 4, kMargin - 2, 12), Qt::AlignRight, QString::number(hi, 'f', 0));
    p.drawText(QRect(0, kPictureHeight - kMargin - 12, kMargin - 2, 12), Qt::AlignRight,
               QString::number(lo, 'f', 0));
    Frame(p, QStringLiteral("net power (W) by telegram"));
    return image;
}

bool Write_report_pdf(const QString& path, const std::string& html, const TSessionFigures& session,
                      const QImage& electricity, std::string& error, int* pages) {
    // The SVG pictures become pictures the document draws, in their order.
    QString text = QString::fromStdString(html);
    const QString names[] = {kHistogramName, kPowerName};
    int next = 0;
    // Only the first two SVGs are replaced: the first with the histogram and the second with the
    // power trend. The search resumes after the inserted img, and any later SVGs stay in the text.
    for (qsizetype at = text.indexOf(QStringLiteral("<svg")); at >= 0 && next < 2;
         at = text.indexOf(QStringLiteral("<svg"), at)) {
        const qsizetype end = text.indexOf(QStringLiteral("</svg>"), at);
        if (end < 0) break;
        // In a paragraph of its own with its height given: an image alone
        // in the body gets a tall empty line above and below it.
        const QString img = QStringLiteral("<p><img src=\"%1\" width=\"%2\" height=\"%3\"></p>")
                                .arg(names[next++])
                                .arg(kPictureWidth)
                                .arg(kPictureHeight);
        // end + 6 takes in the six characters of the closing tag.
        text.replace(at, end + 6 - at, img);
        at += img.size();
    }
    // The page's inline PNG likewise (the document loads no data URI).
    const qsizetype data_at = text.indexOf(QStringLiteral("src=\"data:image/png;base64,"));
    if (data_at >= 0) {
        // start skips the five characters of src=", so only the data URI between the quotes is
        // replaced by the resource name. Only the first such PNG is handled.
        const qsizetype start = data_at + 5;
        const qsizetype end = text.indexOf(QLatin1Char('"'), start);
        if (end > start) text.replace(start, end - start, kElectricityName);
    }

    // Smaller type on paper, so that the wide tables (problems, rows) keep
    // their words whole on an A4 page.
    text.replace(QStringLiteral("</style>"),
                 QStringLiteral("body{font-size:8pt}th,td{font-size:7pt}</style>"));

    QTextDocument doc;
    doc.addResource(QTextDocument::ImageResource, QUrl(kHistogramName),
                    Interval_histogram_image(session));
    doc.addResource(QTextDocument::ImageResource, QUrl(kPowerName), Power_trend_image(session));
    // When the electricity image is null, nothing is registered under its name, so the document
    // finds no image there.
    if (!electricity.isNull())
        doc.addResource(QTextDocument::ImageResource, QUrl(kElectricityName), electricity);
    // The resources are registered first, under the names the rewritten HTML refers to.
    doc.setHtml(text);

    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // At 96 dpi, the document's page size in pixels matches the area inside the 15 mm margins;
        // a full A4 page is about 794 by 1123 pixels.
        writer.setResolution(96);
        writer.setTitle(QStringLiteral("telvane session report"));
        writer.setCreator(QStringLiteral("telvane"));
        doc.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        doc.print(&writer);
    }
    // The page count is read after printing, and only when pages is not null.
    if (pages) *pages = doc.pageCount();
    return Write_file_whole(path.toStdString(), std::string_view(pdf.constData(), pdf.size()),
                            error);
}
