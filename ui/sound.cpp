/*
 * Looks up the built-in sounds by their position in Sound_names, ignoring ASCII letter case. A
 * TSoundPlayer makes one QSoundEffect per sound on first use and stops the previous sound when
 * another starts. Play_sound_from_resource keeps one shared player, parented to the application
 * object.
 */
#include "ui/sound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include "ui/resources.h"

namespace {

// Only ASCII letters are folded, so "boink" matches "BOINK" while other bytes must match exactly.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

QString File_of(int index) {
    // A resource file is named by the lower-case sound name: "CHIME_UP" gives "chime_up.wav".
    return QString::fromLatin1(Sound_names[static_cast<std::size_t>(index)]).toLower() +
           QStringLiteral(".wav");
}

}  // namespace

int Sound_index(std::string_view name) {
    for (std::size_t i = 0; i < Sound_names.size(); ++i) {
        if (Same_ignoring_case(name, Sound_names[i])) return static_cast<int>(i);
    }
    return -1;
}

QString Sound_resource_path(std::string_view name) {
    const int i = Sound_index(name);
    return i < 0 ? QString() : QStringLiteral(":/sounds/") + File_of(i);
}

TSoundPlayer::TSoundPlayer(QObject* parent, bool needs_output_device)
    : QObject(parent), m_needs_output_device(needs_output_device) {
    Telvane_init_resources();
}

QSoundEffect* TSoundPlayer::Effect(std::string_view name) {
    const int i = Sound_index(name);
    if (i < 0) return nullptr;
    // The reference lets a new effect be stored straight into its slot. Each sound then reuses
    // that one effect for every later play.
    QSoundEffect*& effect = m_effects[static_cast<std::size_t>(i)];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl(QStringLiteral("qrc:/sounds/") + File_of(i)));
    }
    return effect;
}

void TSoundPlayer::Play(std::string_view name) {
    if (Sound_index(name) < 0) return;
    if (m_needs_output_device && QMediaDevices::audioOutputs().isEmpty()) return;
    QSoundEffect* effect = Effect(name);
    // Only a different effect is stopped; the same one is restarted by play below.
    if (m_current && m_current != effect) m_current->stop();
    m_current = effect;
    // Playing again restarts a sound still playing.
    effect->play();
}

void Play_sound_from_resource(std::string_view name) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || Sound_index(name) < 0) return;
    // The QPointer becomes null when the application object deletes the player, so a later call
    // makes a new player instead of using the deleted one.
    static QPointer<TSoundPlayer> player;
    if (!player) player = new TSoundPlayer(app);
    player->Play(name);
}
