#include "report_option.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "safe_text.h"
#include "session/session_report.h"

namespace {

std::string Message(const std::string& path, std::string_view reason) {
    return Safe_text("--report " + path + ": cannot be written (" + std::string(reason) + ")",
                     TTextKind::Name);
}

}  // namespace

bool Report_path_usable(const std::string& path, std::string& message) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        message = Message(path, "is a directory");
        return false;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        const int err = errno;
        message = Message(path, err == ENOENT    ? "no such folder"
                                : err == EACCES || err == EPERM || err == EROFS
                                    ? "permission denied"
                                    : std::strerror(err));
        return false;
    }
    return true;
}

bool Write_check_report(const std::string& path, const TChecker& checker, std::string_view input,
                        T_encryptions encryption, std::string& message) {
    TReportContext context;
    context.program_version = std::string("telvane-check ") + TELVANE_VERSION;
    context.input.assign(input);
    context.mode = checker.mode();
    context.encryption = encryption;
    const TTelegramCheck& check = checker.check();
    if (check.fill_grid && checker.session().checked() > 0) {
        context.grid = &check.grid();
        context.grid_rows = check.filled_rows;
    }
    const std::string html = Session_report_html(checker.session(), context);
    std::string error;
    if (Write_file_whole(path, html, error)) return true;
    message = Message(path, error);
    return false;
}
