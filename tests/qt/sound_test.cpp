// The built-in sounds: lookup by name, the WAVE data, and playing them on a
// machine that may have no sound output at all.

#include "ui/sound.h"

#include <QFile>
#include <QSoundEffect>
#include <QtEndian>
#include <QtTest>
#include <string>

namespace {

QtMessageHandler previous_handler = nullptr;

// A machine without sound output makes Qt Multimedia warn at every start;
// those warnings are expected here, every other message goes through.
void Without_audio_warnings(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
    if (text.contains(QLatin1String("PulseAudioService")) ||
        text.contains(QLatin1String("No audio device detected"))) {
        return;
    }
    previous_handler(type, context, text);
}

}  // namespace

class SoundTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { previous_handler = qInstallMessageHandler(Without_audio_warnings); }
    void cleanupTestCase() { qInstallMessageHandler(previous_handler); }

    void lookupIgnoresLetterCase_data();
    void lookupIgnoresLetterCase();
    void everySoundIsAShortPcmWave();
    void playReturnsForAnyName();
    void startingOneStopsTheOnePlaying();
};

void SoundTest::lookupIgnoresLetterCase_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");  // empty: unknown
    QTest::newRow("as the links call it") << "power_on"
                                          << ":/sounds/power_on.wav";
    QTest::newRow("as the reading switch calls it") << "Activity_beep"
                                                    << ":/sounds/activity_beep.wav";
    QTest::newRow("refusal") << "Negativebeep"
                             << ":/sounds/negativebeep.wav";
    QTest::newRow("upper case") << "SWEETALERT2"
                                << ":/sounds/sweetalert2.wav";
    QTest::newRow("mixed case") << "sOnAr_PiNg"
                                << ":/sounds/sonar_ping.wav";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("prefix only") << "power"
                                 << "";
    QTest::newRow("trailing blank") << "power_on "
                                    << "";
    QTest::newRow("hyphen for underscore") << "POWER-ON"
                                           << "";
    QTest::newRow("file name") << "power_on.wav"
                               << "";
}

void SoundTest::lookupIgnoresLetterCase() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    const std::string n = name.toStdString();
    QCOMPARE(Sound_resource_path(n), path);
    QCOMPARE(Sound_index(n) >= 0, !path.isEmpty());
}

void SoundTest::everySoundIsAShortPcmWave() {
    TSoundPlayer player;  // makes the resources available
    for (const char* name : Sound_names) {
        QFile f(Sound_resource_path(name));
        QVERIFY2(f.open(QIODevice::ReadOnly), name);
        const QByteArray d = f.readAll();
        QVERIFY2(d.size() > 44, name);
        QVERIFY2(d.startsWith("RIFF") && d.mid(8, 4) == "WAVE" && d.mid(12, 4) == "fmt ", name);
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(d.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(d.constData() + at); };
        QCOMPARE(u16(20), quint16{1});  // PCM
        QCOMPARE(u16(34), quint16{16});
        const double seconds = double(u32(40)) / (u32(28));  // data bytes / bytes per second
        QVERIFY2(seconds > 0.03 && seconds < 1.5, name);
    }
}

void SoundTest::playReturnsForAnyName() {
    // Whether or not this machine has sound output: no block, no crash.
    for (const char* name : Sound_names) Play_sound_from_resource(name);
    Play_sound_from_resource("power_on");
    Play_sound_from_resource("no such sound");
    Play_sound_from_resource("");
    QTest::qWait(20);
}

void SoundTest::startingOneStopsTheOnePlaying() {
    TSoundPlayer player(nullptr, false);
    player.Play("no such sound");
    QVERIFY(player.Current() == nullptr);

    player.Play("power_on");
    QSoundEffect* first = player.Current();
    QVERIFY(first != nullptr);
    QCOMPARE(first->source(), QUrl("qrc:/sounds/power_on.wav"));
    QVERIFY(first->isPlaying());

    player.Play("Activity_beep");
    QSoundEffect* second = player.Current();
    QCOMPARE(second->source(), QUrl("qrc:/sounds/activity_beep.wav"));
    QVERIFY(!first->isPlaying());
    QVERIFY(second->isPlaying());

    // The same sound again restarts it; an unknown one changes nothing.
    player.Play("ACTIVITY_BEEP");
    QCOMPARE(player.Current(), second);
    QVERIFY(second->isPlaying());
    player.Play("beep");
    QCOMPARE(player.Current(), second);

    // Both decode (loading runs on a thread of Qt's, which must not outlive
    // the test's application object).
    QTRY_COMPARE(first->status(), QSoundEffect::Ready);
    QTRY_COMPARE(second->status(), QSoundEffect::Ready);
}

QTEST_MAIN(SoundTest)
#include "sound_test.moc"
