// What the terminal checker says beside the verdicts: the version hint (a
// telegram of another version than the chosen protocol), the advisories, and
// why an encrypted frame could not be decrypted. Installed as the checker's
// hooks; none of it changes a verdict.
#pragma once

#include <filesystem>

#include "checker.h"
#include "common/zone_rules.h"
#include "decrypt/decrypt_diagnostics.h"
#include "protocol/telegram_advisories.h"

class TCheckExtras {
  public:
    // zone_directory: the zone database for the advisories.
    explicit TCheckExtras(
        std::filesystem::path zone_directory = std::filesystem::path(kSystemZoneDirectory));

    // Sets the checker's hooks; the checker must not outlive this object.
    void Install(TChecker& checker);

  private:
    TTelegramAdvisor advisor_;
    TDecryptDiagnostics diagnostics_;
    // The version hint is given once per run, with the first telegram that
    // shows it.
    bool version_hint_given_ = false;
};
