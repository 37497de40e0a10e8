// The "Update" page: the "What's new:" text and "Check for update".
#pragma once

#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QWidget>

class TUpdatePage : public QWidget {
    Q_OBJECT

  public:
    explicit TUpdatePage(QWidget* parent = nullptr);

    void Set_whats_new(const QString& html);
    // Download progress: hidden while total is 0.
    void Set_download_progress(qint64 done, qint64 total);

  signals:
    void Check_for_update_clicked();

  private:
    QTextBrowser* HTMLStaticText1_;
    QPushButton* button1_;
    QProgressBar* download_;
};
