// PlayerChanges: tells GUI objects that what the player plays may look
// different: it started, paused, or its current song changed (a Next or a
// Previous while paused changes the song and nothing else). changed() is
// emitted on the GUI thread; the receiver reads the player's state then.
// Changes that come while one is on its way to the GUI thread go with it
// (one hand-over waits at a time), so a storm of track changes costs the
// GUI thread one call, not one per change.
//
//   auto* changes = new PlayerChanges(this);
//   connect(changes, &PlayerChanges::changed, this, &View::repaintPlaying);
//
// Threads: made, used and destroyed on the GUI thread; the player's
// notifications arrive on its command thread and only hand over, behind a
// gate that the destructor closes first.
#ifndef HARMOVANTA_QTDESKTOP_LISTS_PLAYER_CHANGES_H_
#define HARMOVANTA_QTDESKTOP_LISTS_PLAYER_CHANGES_H_

#include <QObject>
#include <atomic>
#include <boost/signals2/connection.hpp>

#include "core_handler_gate.h"

class PlayerChanges : public QObject {
  Q_OBJECT

 public:
  explicit PlayerChanges(QObject* parent = nullptr);
  ~PlayerChanges() override;

 Q_SIGNALS:
  // The player started, paused or changed its current song (GUI thread).
  void changed();

 private:
  void onPlayerNotification();
  void onHandedOver();

  std::atomic<bool> pending_{false};
  boost::signals2::connection playing_, paused_, track_;
  CoreHandlerGate gate_;
};

#endif  // HARMOVANTA_QTDESKTOP_LISTS_PLAYER_CHANGES_H_
