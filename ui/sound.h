// The built-in sounds.
//
// Nine short WAVE sounds are compiled into the program and looked up by name,
// ignoring letter case: "ACTIVITY_BEEP", "BIGWARNING", "BOINK", "CHIME_UP",
// "NEGATIVEBEEP", "POWER_ON", "SONAR_PING", "SWEETALERT1", "SWEETALERT2".
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <string_view>

class QSoundEffect;

inline constexpr std::array<const char*, 9> Sound_names = {
    "ACTIVITY_BEEP", "BIGWARNING", "BOINK",       "CHIME_UP",    "NEGATIVEBEEP",
    "POWER_ON",      "SONAR_PING", "SWEETALERT1", "SWEETALERT2",
};

// The index of a sound in Sound_names, letter case ignored; -1 when unknown.
int Sound_index(std::string_view name);

// The resource path of a sound, ":/sounds/…"; empty when the name is unknown.
QString Sound_resource_path(std::string_view name);

// Starts the named sound and returns at once; starting one stops the one
// still playing. An unknown name, a machine without sound output, or a call
// before the application object exists does nothing. Main thread only.
void Play_sound_from_resource(std::string_view name);

// Plays the sounds, one at a time. Play_sound_from_resource uses one that
// lives as long as the application object.
class TSoundPlayer : public QObject {
  public:
    // With needs_output_device false the player plays even when the system
    // reports no sound output (tests use this to see what it starts).
    explicit TSoundPlayer(QObject* parent = nullptr, bool needs_output_device = true);

    void Play(std::string_view name);

    // The effect started last, null before the first.
    QSoundEffect* Current() const { return m_current; }
    // The effect of a sound, made on first use; null when the name is unknown.
    QSoundEffect* Effect(std::string_view name);

  private:
    std::array<QSoundEffect*, Sound_names.size()> m_effects{};
    QSoundEffect* m_current = nullptr;
    bool m_needs_output_device;
};
