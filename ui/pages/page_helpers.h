// Small pieces shared by the dashboard pages: texts of the core's view in Qt
// form, updates that touch a widget only when its content changes, and the
// scrolling frame every page sits in.
#pragma once

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <string>

#include "common/types.h"
#include "dashboard/dashboard.h"

namespace dashboard_ui {

// The space between and around the pages' groups; a compact layout takes
// half of it inside.
inline constexpr int kSpacing = 6;
inline void Compact(QLayout* l) {
    l->setContentsMargins(kSpacing, kSpacing / 2, kSpacing, kSpacing / 2);
    l->setSpacing(kSpacing / 2);
}

// Telegram texts are 8-bit, one character per byte.
inline QString Latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

inline void Set_text(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

inline void Set_shown(QWidget* w, bool shown) {
    if (w->isHidden() == shown) w->setVisible(shown);
}

// An indicator whose line came in the last telegram, or one shown as not
// sent: greyed, with a tooltip that says so (its text the view left empty).
inline void Set_sent(QWidget* w, bool sent) {
    if (w->isEnabled() != sent) w->setEnabled(sent);
    const QString tip = sent ? QString() : QString::fromLatin1(kNotSentTip);
    if (w->toolTip() != tip) w->setToolTip(tip);
}

inline QGroupBox* Group(const QString& title, const char* object_name, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    if (object_name != nullptr) g->setObjectName(QLatin1String(object_name));
    return g;
}

inline QLabel* Caption(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

// A value label, optionally bold and with a point size step over the page's.
inline QLabel* Value_label(const char* object_name, QWidget* parent, bool bold = false,
                           int size_step = 0, Qt::Alignment align = Qt::AlignCenter) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(object_name));
    l->setAlignment(align);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (bold || size_step != 0) {
        QFont f = l->font();
        f.setBold(bold);
        if (size_step != 0) f.setPointSizeF(f.pointSizeF() + size_step);
        l->setFont(f);
    }
    return l;
}

// Puts a page's content, its layout complete, into a scroll area that fills
// the page. The content stretches with the page and scrolls once the page
// is smaller than the content's minimum size.
inline QScrollArea* Put_in_scroll_area(QWidget* page, QWidget* content) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(page);
    area->setObjectName(QStringLiteral("scroll_area"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    content->setObjectName(QStringLiteral("scroll_content"));
    area->setWidget(content);
    outer->addWidget(area);
    return area;
}

}  // namespace dashboard_ui
