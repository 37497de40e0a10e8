// "Save report...": the session report as one self-contained HTML file (the
// core's report with a picture of the "Electricity data" page as an inline
// PNG) and, beside it, the same report as a PDF (QTextDocument and
// QPdfWriter; its pictures drawn with QPainter, as QTextDocument draws no
// SVG).
#pragma once

#include <QImage>
#include <QString>
#include <string>

#include "session/session_figures.h"

// The <img> element of a picture as an inline PNG data URI.
std::string Png_img_element(const QImage& image, const QString& alt);

// The PDF of path's report beside it: FILE.pdf for FILE.html.
QString Report_pdf_path(const QString& html_path);

// Writes the PDF of the report's HTML (as Session_report_html made it; its
// SVG pictures are drawn again from the session); electricity: the page's
// picture, or a null image; pages, when given, is set to the PDF's number
// of pages. False with error in words; no part of the file is left then.
bool Write_report_pdf(const QString& path, const std::string& html, const TSessionFigures& session,
                      const QImage& electricity, std::string& error, int* pages = nullptr);

// The pictures the PDF draws in place of the report's SVG.
QImage Interval_histogram_image(const TSessionFigures& session);
QImage Power_trend_image(const TSessionFigures& session);
