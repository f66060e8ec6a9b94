#include "player_changes.h"

#include "gui_hand_over.h"
#include "music_player/music_player.h"

PlayerChanges::PlayerChanges(QObject* parent) : QObject(parent) {
  core2::music_player& player = core2::music_player::instance();
  playing_ = player.connect_playing(gate_.wrap([this] { onPlayerNotification(); }));
  paused_ = player.connect_paused(gate_.wrap([this] { onPlayerNotification(); }));
  track_ = player.connect_track_changed(
      gate_.wrap([this](core2::track_change_type) { onPlayerNotification(); }));
}

PlayerChanges::~PlayerChanges() {
  // No notification reaches this object from here on; a hand-over already
  // queued dies with it.
  gate_.close();
  playing_.disconnect();
  paused_.disconnect();
  track_.disconnect();
}

void PlayerChanges::onPlayerNotification() {
  if (pending_.exchange(true)) return;
  handOverToGui([this] {
    QMetaObject::invokeMethod(
        this, [this] { onHandedOver(); }, Qt::QueuedConnection);
  });
}

void PlayerChanges::onHandedOver() {
  // Cleared before the receivers read the player: a change from here on
  // hands over anew.
  pending_.store(false);
  Q_EMIT changed();
}
