/*
 * Builds the Update page: a read-only rich-text view for the What's new text, and a button whose
 * clicks go out as Check_for_update_clicked. Beside the button is a progress bar that
 * Set_download_progress shows and fills.
 */
#include "ui/pages/update_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

TUpdatePage::TUpdatePage(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("What's new:"), this);
    group->setObjectName(QStringLiteral("gb_Whats_new"));
    auto* group_layout = new QVBoxLayout(group);
    HTMLStaticText1_ = new QTextBrowser(group);
    HTMLStaticText1_->setObjectName(QStringLiteral("HTMLStaticText1"));
    // The browser does not follow links in the text by itself.
    HTMLStaticText1_->setOpenLinks(false);
    group_layout->addWidget(HTMLStaticText1_);
    outer->addWidget(group, 1);

    auto* row = new QHBoxLayout;
    button1_ = new QPushButton(QStringLiteral("Check for update"), this);
    button1_->setObjectName(QStringLiteral("Button1"));
    download_ = new QProgressBar(this);
    download_->setObjectName(QStringLiteral("pb_Update_download"));
    download_->hide();
    button1_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(button1_);
    row->addWidget(download_, 3);
    row->addStretch(1);
    outer->addLayout(row);

    connect(button1_, &QPushButton::clicked, this, &TUpdatePage::Check_for_update_clicked);
}

void TUpdatePage::Set_whats_new(const QString& html) {
    HTMLStaticText1_->setHtml(html);
}

void TUpdatePage::Set_download_progress(qint64 done, qint64 total) {
    download_->setVisible(total > 0);
    if (total <= 0) return;
    // The bar counts in thousandths rather than bytes, so totals beyond an int's range still fit:
    // 3 MB done of 12 MB shows 250 of 1000.
    download_->setRange(0, 1000);
    download_->setValue(static_cast<int>(done * 1000 / total));
}
