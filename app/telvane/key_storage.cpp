/*
 * Turns QtKeychain's asynchronous password jobs into blocking calls and builds the start-up and
 * shutdown key rules on them. Run is the single place where a job is created and waited for, and
 * Read, Write, Remove and Available all go through it. A timeout in Run is remembered in m_stuck;
 * after that, every later call on the same object fails at once with that reason. The two
 * persistence functions use only the TKeyStore interface and the settings file.
 */
#include "app/telvane/key_storage.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include "app/telvane/settings_file.h"

namespace {

// The entry written and read back to learn whether the storage keeps what it
// is given; removed again at once.
constexpr char kProbe_name[] = "Storage_check";

// Joins the error kind and the job's own text. For example, AccessDenied with the text "x" gives
// "access denied: x", and with empty text gives just "access denied".
QString Describe(QKeychain::Error error, const QString& text) {
    QString what;
    switch (error) {
        case QKeychain::NoError:
            what = QStringLiteral("no error");
            break;
        case QKeychain::EntryNotFound:
            what = QStringLiteral("entry not found");
            break;
        case QKeychain::CouldNotDeleteEntry:
            what = QStringLiteral("entry could not be deleted");
            break;
        case QKeychain::AccessDeniedByUser:
            what = QStringLiteral("access denied by the user");
            break;
        case QKeychain::AccessDenied:
            what = QStringLiteral("access denied");
            break;
        case QKeychain::NoBackendAvailable:
            what = QStringLiteral("no secret storage available");
            break;
        case QKeychain::NotImplemented:
            what = QStringLiteral("not implemented");
            break;
        case QKeychain::OtherError:
            what = QStringLiteral("error");
            break;
    }
    return text.isEmpty() ? what : what + QStringLiteral(": ") + text;
}

}  // namespace

// Error defaults to OtherError, so an outcome that never finished can never pass as NoError; Data
// is filled only by read jobs.
struct TKeyStorage::TOutcome {
    bool Finished = false;
    QKeychain::Error Error = QKeychain::OtherError;
    QString Error_text;
    QString Data;
};

TKeyStorage::TKeyStorage(QString service, int timeout_ms)
    : m_service(std::move(service)), m_timeout_ms(timeout_ms) {}

// Once a call has timed out, this returns at once with Finished false and the stored reason, so
// callers handle it exactly like a fresh timeout.
TKeyStorage::TOutcome TKeyStorage::Run(TJobKind kind, const QString& name, const QString& value) {
    TOutcome out;
    if (!m_stuck.isEmpty()) {
        out.Error_text = m_stuck;
        return out;
    }
    QKeychain::Job* job = nullptr;
    switch (kind) {
        case TJobKind::Read:
            job = new QKeychain::ReadPasswordJob(m_service);
            break;
        case TJobKind::Write: {
            auto* w = new QKeychain::WritePasswordJob(m_service);
            w->setTextData(value);
            job = w;
            break;
        }
        case TJobKind::Remove:
            job = new QKeychain::DeletePasswordJob(m_service);
            break;
    }
    // The job deletes itself once it has finished, also when it finishes
    // after this call has given up on it. No plain-text fallback, ever.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);

    // A local loop lets the job's signals be delivered while this call blocks; excluding user
    // input keeps clicks and keys from being handled during the wait.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Connected with the loop as context: the connection ends with this call.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        out.Finished = true;
        out.Error = j->error();
        out.Error_text = j->errorString();
        if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j)) out.Data = r->textData();
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    job->start();
    timer.start(m_timeout_ms);
    // finished may already have fired inside start(). exec is skipped then, because a quit() that
    // comes before exec would not end the loop.
    if (!out.Finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Still not finished means the timer ended the loop. With the default 30000 ms, the message
    // reads "within 30 s".
    if (!out.Finished) {
        m_stuck = QStringLiteral("the secret storage did not answer within %1 s")
                      .arg(m_timeout_ms / 1000.0);
        out.Error_text = m_stuck;
    }
    return out;
}

// Writes a fresh random UUID under the probe name and reads it back, so a value left over from an
// earlier probe cannot match. The probe is removed whatever the read gave, and the removal's own
// result is ignored.
bool TKeyStorage::Available(QString* error) {
    const QString probe = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString name = QString::fromLatin1(kProbe_name);
    const TOutcome w = Run(TJobKind::Write, name, probe);
    if (!w.Finished || w.Error != QKeychain::NoError) {
        if (error) *error = w.Finished ? Describe(w.Error, w.Error_text) : w.Error_text;
        return false;
    }
    const TOutcome r = Run(TJobKind::Read, name, {});
    Run(TJobKind::Remove, name, {});
    if (!r.Finished || r.Error != QKeychain::NoError || r.Data != probe) {
        if (error) {
            *error = !r.Finished ? r.Error_text
                     : r.Error != QKeychain::NoError
                         ? Describe(r.Error, r.Error_text)
                         : QStringLiteral("it does not keep what is written to it");
        }
        return false;
    }
    return true;
}

// A timeout, or any error other than EntryNotFound, leaves Status at its default, Unavailable.
TKeyRead TKeyStorage::Read(const QString& name) {
    TKeyRead result;
    const TOutcome r = Run(TJobKind::Read, name, {});
    if (!r.Finished) {
        result.Error = r.Error_text;
        return result;
    }
    if (r.Error == QKeychain::NoError) {
        result.Status = TKeyReadStatus::Found;
        result.Value = r.Data;
        return result;
    }
    if (r.Error == QKeychain::EntryNotFound) {
        // A locked or missing collection also says "not found".
        QString why;
        // This costs up to three more jobs, each of which may wait for the full timeout.
        if (Available(&why)) {
            result.Status = TKeyReadStatus::Not_found;
        } else {
            result.Error = why;
        }
        return result;
    }
    result.Error = Describe(r.Error, r.Error_text);
    return result;
}

bool TKeyStorage::Write(const QString& name, const QString& value, QString* error) {
    // An empty value goes to Remove, so an empty key is never stored as an entry.
    if (value.isEmpty()) return Remove(name, error);
    const TOutcome w = Run(TJobKind::Write, name, value);
    if (!w.Finished || w.Error != QKeychain::NoError) {
        if (error) *error = w.Finished ? Describe(w.Error, w.Error_text) : w.Error_text;
        return false;
    }
    // The read-back goes through Read, so a "not found" here is also checked through Available;
    // Not_found or a different value gives the "did not keep" message.
    const TKeyRead back = Read(name);
    if (back.Status != TKeyReadStatus::Found || back.Value != value) {
        if (error) {
            *error = back.Status == TKeyReadStatus::Unavailable
                         ? back.Error
                         : QStringLiteral("the secret storage did not keep %1").arg(name);
        }
        return false;
    }
    return true;
}

bool TKeyStorage::Remove(const QString& name, QString* error) {
    const TOutcome d = Run(TJobKind::Remove, name, {});
    // EntryNotFound counts as success here, because an absent entry is the goal; the read-back
    // then decides.
    if (!d.Finished || (d.Error != QKeychain::NoError && d.Error != QKeychain::EntryNotFound)) {
        if (error) *error = d.Finished ? Describe(d.Error, d.Error_text) : d.Error_text;
        return false;
    }
    // "Deleted" is also the answer of a locked collection: look again.
    const TKeyRead back = Read(name);
    if (back.Status != TKeyReadStatus::Not_found) {
        if (error) {
            *error = back.Status == TKeyReadStatus::Unavailable
                         ? back.Error
                         : QStringLiteral("the secret storage still holds %1").arg(name);
        }
        return false;
    }
    return true;
}

// --- The keys at start-up and shutdown ---------------------------------------

QString Key_storage_unavailable_note() {
    return QStringLiteral(
        "No secret storage is reachable: keys entered now are used for this run only.");
}

// Each key is tried in the storage first, AK then DK. The settings line is the fallback both when
// the storage holds no entry and when it cannot be reached, and a missing line gives an empty key.
TStartupKeys Key_persistence_load(TKeyStore& store, const TSettingsFile& settings) {
    TStartupKeys keys;
    auto take = [&](const char* name, QString& key) {
        const QString entry = QString::fromLatin1(name);
        if (keys.Storage_available) {
            const TKeyRead r = store.Read(entry);
            if (r.Status == TKeyReadStatus::Found) {
                key = r.Value;
                return;
            }
            if (r.Status == TKeyReadStatus::Unavailable) {
                // Not asked again for the other key: each try may wait for its timeout.
                keys.Storage_available = false;
                keys.Storage_error = r.Error;
            }
        }
        key = settings.Value(entry).value_or(QString());
    };
    take(kKey_name_AK, keys.User_defined_AK);
    take(kKey_name_DK, keys.User_defined_DK);
    // The note is set as soon as either read found the storage unavailable; when both keys are
    // found it stays empty.
    if (!keys.Storage_available) keys.Storage_note = Key_storage_unavailable_note();
    return keys;
}

TKeySaveResult Key_persistence_save(TKeyStore& store, const QString& User_defined_AK,
                                    const QString& User_defined_DK, TSettingsFile& settings) {
    TKeySaveResult result;
    QString why;
    // Available is checked once up front, so an unreachable storage writes nothing and both
    // settings lines stay. After that, each key is written on its own, so a failed AK still lets
    // DK be saved and its line removed.
    if (!store.Available(&why)) {
        result.Error = QStringLiteral(
                           "The keys could not be saved: no secret storage is "
                           "reachable (%1).")
                           .arg(why);
        return result;
    }
    QStringList errors;
    auto save = [&](const char* name, const QString& key) {
        const QString entry = QString::fromLatin1(name);
        QString error;
        if (store.Write(entry, key, &error)) {
            settings.Remove(entry);  // the storage has it now
        } else {
            errors << QStringLiteral("%1: %2").arg(entry, error);
        }
    };
    save(kKey_name_AK, User_defined_AK);
    save(kKey_name_DK, User_defined_DK);
    // Saved is true only when both writes succeeded. Otherwise the message lists each failing
    // entry as "name: reason", joined by "; ".
    result.Saved = errors.isEmpty();
    if (!result.Saved)
        result.Error = QStringLiteral("The keys could not be saved (%1).").arg(errors.join(u"; "));
    return result;
}
