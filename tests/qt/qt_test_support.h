// Helpers of the window tests: test data files, a secret storage in memory,
// a window started in a folder of its own, and answers to MD1.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/telvane/window_controller.h"
#include "links/d2xx_fake_backend.h"
#include "ui/form1.h"

namespace qt_test {

inline QByteArray Read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("file missing or unreadable: %s", qPrintable(path));
        return {};
    }
    return f.readAll();
}

// A file of tests/data; empty (and a warning naming it) when it cannot be read.
inline QByteArray Test_data(const QString& relative) {
    return Read_file(QStringLiteral(TELVANE_TEST_DATA_DIR "/") + relative);
}

inline QByteArray Telegram(const QString& name) {
    return Test_data(QStringLiteral("telegrams/") + name);
}

inline bool Write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The secret storage in memory; switched off it answers like a desktop
// without a secret service.
class TMemoryKeyStore : public TKeyStore {
  public:
    bool available = true;
    std::map<QString, QString> entries;

    TKeyRead Read(const QString& name) override {
        if (!available) return {TKeyReadStatus::Unavailable, {}, QStringLiteral("no service")};
        const auto it = entries.find(name);
        if (it == entries.end()) return {TKeyReadStatus::Not_found, {}, {}};
        return {TKeyReadStatus::Found, it->second, {}};
    }
    bool Write(const QString& name, const QString& value, QString* error) override {
        if (!available) {
            if (error) *error = QStringLiteral("no service");
            return false;
        }
        if (value.isEmpty()) {
            entries.erase(name);
        } else {
            entries[name] = value;
        }
        return true;
    }
    bool Remove(const QString& name, QString* error) override { return Write(name, {}, error); }
    bool Available(QString* error) override {
        if (!available && error) *error = QStringLiteral("no service");
        return available;
    }
};

// A secret storage that answers only when it is let: its first read waits
// until Answer() (or the end of the store), as a desktop's storage that
// takes long or never answers.
class TLateKeyStore : public TMemoryKeyStore {
  public:
    ~TLateKeyStore() override { Answer(); }
    void Answer() {
        std::lock_guard lock(mutex_);
        answer_ = true;
        cv_.notify_all();
    }
    bool Asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    TKeyRead Read(const QString& name) override {
        {
            std::unique_lock lock(mutex_);
            asked_ = true;
            cv_.wait(lock, [this] { return answer_; });
        }
        return TMemoryKeyStore::Read(name);
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool answer_ = false;
    bool asked_ = false;
};

// The real window and its controller, started in a working directory.
struct TWindowUnderTest {
    QString dir;
    std::shared_ptr<TMemoryKeyStore> secrets;
    // The USB bus: no cable unless a test attaches one before the start.
    std::shared_ptr<TD2xxFakeBackend> usb = std::make_shared<TD2xxFakeBackend>();
    std::unique_ptr<TForm1Controller> controller;
    std::unique_ptr<TForm1> window;

    // The secret storage is asked in the background; the window is made
    // when it has answered unless `store_of_its_own` is given (a storage
    // that answers late or never).
    TWindowUnderTest(const QString& working_dir, std::shared_ptr<TMemoryKeyStore> store,
                     bool run_timers = false, std::shared_ptr<TD2xxFakeBackend> bus = {},
                     std::shared_ptr<TKeyStore> store_of_its_own = {})
        : dir(working_dir), secrets(std::move(store)) {
        if (bus) usb = std::move(bus);
        TForm1Options options;
        options.working_dir = dir;
        options.key_presets_file = QStringLiteral(TELVANE_SOURCE_DIR "/resources/key_presets.ini");
        options.key_store = store_of_its_own ? store_of_its_own : secrets;
        options.run_timers = run_timers;
        options.usb_backend = usb;
        controller = std::make_unique<TForm1Controller>(options);
        window = std::make_unique<TForm1>(*controller);
        window->FormCreate();
        if (!store_of_its_own) {
            QElapsedTimer waited;
            waited.start();
            while (!controller->Keys_answered() && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!controller->Keys_answered()) qWarning("the key store did not answer");
        }
    }
    ~TWindowUnderTest() {
        if (window) window->close();
    }

    TForm1Controller& c() const { return *controller; }
    TForm1& w() const { return *window; }
    template <class T>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QString path(const char* file) const { return QDir(dir).filePath(QString::fromLatin1(file)); }
    // Closes the window as the user does.
    void Close() { window->close(); }
};

// What MD1 showed when it was answered.
struct TAnswer {
    bool shown = false;
    QString caption;
    QString html;
    QStringList buttons;
};

// Answers the next MD1 with its button `button` as soon as it shows.
inline std::shared_ptr<TAnswer> Answer_MD1(TForm1& window, int button = 0) {
    auto answer = std::make_shared<TAnswer>();
    auto* poll = new QTimer(&window);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, &window, [poll, answer, &window, button] {
        TMessageDialog* md1 = window.MD1();
        if (!md1->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        answer->shown = true;
        answer->caption = md1->windowTitle();
        answer->html = md1->Html();
        for (QPushButton* b : md1->Buttons()) answer->buttons.append(b->text());
        if (button < md1->Buttons().size()) md1->Buttons()[button]->click();
    });
    poll->start();
    return answer;
}

// Answers every MD1 with its first button, keeping what each showed.
inline std::shared_ptr<std::vector<TAnswer>> Answer_every_MD1(TForm1& window) {
    auto answers = std::make_shared<std::vector<TAnswer>>();
    auto* poll = new QTimer(&window);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, &window, [answers, &window] {
        TMessageDialog* md1 = window.MD1();
        if (!md1->isVisible()) return;
        TAnswer a;
        a.shown = true;
        a.caption = md1->windowTitle();
        a.html = md1->Html();
        for (QPushButton* b : md1->Buttons()) a.buttons.append(b->text());
        answers->push_back(a);
        if (!md1->Buttons().isEmpty()) md1->Buttons().front()->click();
    });
    poll->start();
    return answers;
}

// Feeds a telegram in chunks of odd sizes, as a cable delivers it.
inline void Feed_in_chunks(TForm1Controller& c, const QByteArray& bytes) {
    static constexpr int kSizes[] = {1, 7, 64, 13, 250, 3};
    qsizetype at = 0;
    for (int i = 0; at < bytes.size(); ++i) {
        const qsizetype n = std::min<qsizetype>(kSizes[i % 6], bytes.size() - at);
        c.Fake_link_chunk(QByteArrayView(bytes.constData() + at, n));
        at += n;
    }
}

}  // namespace qt_test
