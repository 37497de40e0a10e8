/*
 * Runs the update check of the "Update" page. Check takes the address and working directory from
 * the settings and starts update_check_, whose three signals are wired in the constructor.
 * Check_finished shows the outcome in MD1. It starts the download only when a newer version was
 * found and the answer was Yes. Progress ticks write the byte counts into the view, and
 * Download_finished clears them before showing its own message.
 */
#include "app/telvane/window_update.h"

TWindowUpdate::TWindowUpdate(TWindowOutlet& out, TWindowSettings& settings)
    : out_(out), settings_(settings) {
    update_check_.setObjectName(QStringLiteral("WebUpdate1"));
    // Each connection uses update_check_ as context, so it ends when that member is destroyed
    // together with this object.
    QObject::connect(&update_check_, &TUpdateCheck::Check_finished, &update_check_,
                     [this](const TUpdateCheckResult& result) { Check_finished(result); });
    QObject::connect(&update_check_, &TUpdateCheck::Download_finished, &update_check_,
                     [this](const TUpdateDownloadResult& result) { Download_finished(result); });
    QObject::connect(&update_check_, &TUpdateCheck::Download_progress, &update_check_,
                     [this](qint64 received, qint64 total) {
                         out_.view.update_received = received;
                         out_.view.update_total = total;
                         out_.Changed(vpUpdateProgress);
                     });
}

void TWindowUpdate::Check() {
    // The address is read when asked for, so an edited settings line takes
    // effect without a restart of the check.
    const QString url = settings_.Settings().Update_URL();
    update_check_.Set_update_URL(url);
    update_check_.Set_working_directory(settings_.Working_dir());
    // The message without an address names the file to add it to: it is
    // made now when it does not exist yet.
    if (url.isEmpty()) settings_.Make_settings_file();
    update_check_.Check();
}

void TWindowUpdate::Show_update_message(const TUpdateMessage& message, TUpdateAnswer* answer) {
    // Buttons become MD1 result codes; any answer other than Yes or No becomes mrOK.
    TMessage m{message.Caption, message.Html, {}};
    for (const TUpdateMessageButton& b : message.Buttons) {
        const int result = b.Result == TUpdateAnswer::Yes  ? mrYes
                           : b.Result == TUpdateAnswer::No ? mrNo
                                                           : mrOK;
        m.buttons.push_back({b.Caption, result});
    }
    const int result = out_.Show_message(m);
    // mrNone (quiet, or no buttons) and mrCancel map to Ok, so they never start a download.
    if (answer) {
        *answer = result == mrYes  ? TUpdateAnswer::Yes
                  : result == mrNo ? TUpdateAnswer::No
                                   : TUpdateAnswer::Ok;
    }
}

void TWindowUpdate::Check_finished(const TUpdateCheckResult& result) {
    TUpdateAnswer answer = TUpdateAnswer::Ok;
    Show_update_message(Update_check_message(result), &answer);
    if (result.Outcome == TUpdateOutcome::Newer_version && answer == TUpdateAnswer::Yes) {
        // Zeroed so a previous download's bytes are not shown; vpUpdateProgress is not signalled
        // here, the first progress tick does that.
        out_.view.update_received = 0;
        out_.view.update_total = 0;
        update_check_.Download();
    }
}

void TWindowUpdate::Download_finished(const TUpdateDownloadResult& result) {
    // A total of 0 marks no download running, so the progress is cleared before the message, which
    // may wait for an answer.
    out_.view.update_received = 0;
    out_.view.update_total = 0;
    out_.Changed(vpUpdateProgress);
    Show_update_message(Update_download_message(result));
}
