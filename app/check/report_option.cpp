/*
 * Checks before the run that the report path can take a file, and after the run builds a report
 * context from the checker and writes the session report's HTML whole; both failures give one
 * message form.
 */
#include "report_option.h"

#include "safe_text.h"
#include "session/session_report.h"

namespace {

// Passing the text through Safe_text as a name keeps control bytes in the path or reason from
// reaching standard error raw.
std::string Message(const std::string& path, std::string_view reason) {
    return Safe_text("--report " + path + ": cannot be written (" + std::string(reason) + ")",
                     TTextKind::Name);
}

}  // namespace

bool Report_path_usable(const std::string& path, std::string& message) {
    std::string error;
    if (File_can_be_written(path, error)) return true;
    message = Message(path, error);
    return false;
}

bool Write_check_report(const std::string& path, TChecker& checker, std::string_view input,
                        T_encryptions encryption, std::string& message) {
    TReportContext context;
    context.program_version = std::string("telvane-check ") + TELVANE_VERSION;
    context.input.assign(input);
    context.mode = checker.mode();
    context.encryption = encryption;
    checker.Fill_last_rows();
    const TTelegramCheck& check = checker.check();
    // The grid is attached only once the session has checked at least one telegram.
    if (checker.session().checked() > 0) {
        context.grid = &check.grid();
        context.grid_rows = check.filled_rows;
    }
    const std::string html = Session_report_html(checker.session(), context);
    std::string error;
    if (Write_file_whole(path, html, error)) return true;
    message = Message(path, error);
    return false;
}
