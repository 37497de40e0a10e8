// The "Update" page: "Check for update" asks the address of the settings
// file whether a newer version is there, shows the answer in MD1 and, when
// the user wants it, downloads the new version's files with their progress.
#pragma once

#include "app/telvane/update_check.h"
#include "app/telvane/window_settings.h"
#include "app/telvane/window_view.h"

class TWindowUpdate {
  public:
    TWindowUpdate(TWindowOutlet& out, TWindowSettings& settings);
    TWindowUpdate(const TWindowUpdate&) = delete;
    TWindowUpdate& operator=(const TWindowUpdate&) = delete;

    // "Check for update".
    void Check();
    // Shutdown: a check or download under way is dropped.
    void Abort() { update_check_.Abort(); }
    TUpdateCheck& Update_check() { return update_check_; }

  private:
    void Show_update_message(const TUpdateMessage& message, TUpdateAnswer* answer = nullptr);
    void Check_finished(const TUpdateCheckResult& result);
    void Download_finished(const TUpdateDownloadResult& result);

    TWindowOutlet& out_;
    TWindowSettings& settings_;
    TUpdateCheck update_check_;
};
