// The user's two AES keys in the platform's secret storage (the Secret
// Service of the desktop, through QtKeychain), and the rules that take them
// from and give them back to the storage at start-up and shutdown.
//
// Nothing here ever writes a key in plain text: there is no fallback to a
// file when no secret storage is reachable.
#pragma once

#include <QString>

class TSettingsFile;

// The program's entries in the secret storage: the service and the names.
inline constexpr char kKey_storage_service[] = "telvane";
inline constexpr char kKey_name_AK[] = "User_GAK";
inline constexpr char kKey_name_DK[] = "User_GUDK";

enum class TKeyReadStatus {
    Found,
    Not_found,    // the storage is reachable and holds no such entry
    Unavailable,  // no answer that can be trusted; Error says why
};

struct TKeyRead {
    TKeyReadStatus Status = TKeyReadStatus::Unavailable;
    QString Value;  // when found
    QString Error;  // when unavailable
};

// The secret storage as the key rules use it. Every call returns only when
// the storage has answered or its time is up.
class TKeyStore {
  public:
    virtual ~TKeyStore() = default;
    virtual TKeyRead Read(const QString& name) = 0;
    // Stores value under name; an empty value removes the entry. True only
    // when the storage holds the value afterwards.
    virtual bool Write(const QString& name, const QString& value, QString* error) = 0;
    // True only when the storage is reachable and holds no such entry afterwards.
    virtual bool Remove(const QString& name, QString* error) = 0;
    // The storage is reachable and keeps what is written to it.
    virtual bool Available(QString* error = nullptr) = 0;
};

// The desktop's secret storage through QtKeychain, called synchronously: each
// call runs the storage's job in a local event loop (user input excluded)
// until it ends or the timeout passes. After a timeout the storage counts as
// unavailable for the life of this object, since the jobs run one after
// another and would all wait behind the stuck one.
//
// The storage answers some failures in ways that look like success: with a
// locked or missing collection a write fails, but a read then says "no
// entry" and a delete says "done". So a write is read back, and "no entry" is
// believed only after a test entry could be written and read back.
class TKeyStorage : public TKeyStore {
  public:
    // The default timeout leaves a user time to answer an unlock prompt.
    explicit TKeyStorage(QString service = QString::fromLatin1(kKey_storage_service),
                         int timeout_ms = 30000);

    TKeyRead Read(const QString& name) override;
    bool Write(const QString& name, const QString& value, QString* error) override;
    bool Remove(const QString& name, QString* error) override;
    bool Available(QString* error = nullptr) override;

  private:
    struct TOutcome;
    enum class TJobKind { Read, Write, Remove };
    TOutcome Run(TJobKind kind, const QString& name, const QString& value);

    QString m_service;
    int m_timeout_ms;
    QString m_stuck;  // non-empty after a timeout: why the storage is given up
};

// --- The keys at start-up and shutdown ---------------------------------------

// What start-up takes.
struct TStartupKeys {
    QString User_defined_AK;
    QString User_defined_DK;
    // False when no secret storage could be reached: keys entered in this run
    // are used for this run only, and the key lines of the settings file stay
    // as they are.
    bool Storage_available = true;
    // For the Decryption page, beside "Remember keys"; empty when the storage
    // is available.
    QString Storage_note;
    // Why the storage is unavailable, for a tooltip or a message.
    QString Storage_error;
};

// A key comes from the secret storage; only when the storage holds none, or
// cannot be reached, is a User_GAK / User_GUDK line of the settings file
// taken instead.
TStartupKeys Key_persistence_load(TKeyStore& store, const TSettingsFile& settings);

struct TKeySaveResult {
    bool Saved = false;  // both keys are in the storage (an empty key: its entry removed)
    QString Error;       // what went wrong, when not saved
};

// Writes both keys to the secret storage (an empty key removes its entry).
// The settings line of a key is removed only once the storage has taken that
// key; when the storage cannot be reached the lines stay as they are and
// nothing is written anywhere, so no key the user had is ever lost.
TKeySaveResult Key_persistence_save(TKeyStore& store, const QString& User_defined_AK,
                                    const QString& User_defined_DK, TSettingsFile& settings);

// The note shown beside "Remember keys" while no secret storage is reachable.
QString Key_storage_unavailable_note();
