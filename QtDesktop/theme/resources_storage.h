// The icons that list rows paint over and over, each held once as a ready
// QPixmap. Painters read the accessors at paint time (never keep copies),
// so that selecting a theme, which reloads the store, reaches them.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_THEME_RESOURCES_STORAGE_H_
#define HARMOVANTA_QTDESKTOP_THEME_RESOURCES_STORAGE_H_

#include <QObject>
#include <QPixmap>
#include <QString>

// The stored images in load order: X(accessor, file name). The one list
// from which the slots, the file names and the accessors are made.
#define HV_RESOURCES_STORAGE_IMAGES(X)                                          \
  X(type_song, "type_song.png")                                                 \
  X(type_song_selected, "type_song_selected.png")                               \
  X(type_cloud, "type_cloud.png")                                               \
  X(type_cloud_selected, "type_cloud_selected.png")                             \
  X(type_cloud_offline, "type_cloud_offline.png")                               \
  X(type_cloud_offline_selected, "type_cloud_offline_selected.png")             \
  X(song_add_to_queue, "song_add_to_queue.png")                                 \
  X(song_add_to_queue_selected, "song_add_to_queue_selected.png")               \
  X(song_add_to_playlist, "song_add_to_playlist.png")                           \
  X(song_add_to_playlist_selected, "song_add_to_playlist_selected.png")         \
  X(song_edit_metadata, "song_edit_metadata.png")                               \
  X(song_edit_metadata_selected, "song_edit_metadata_selected.png")             \
  X(now_playing_indicator, "now_playing_indicator.png")                         \
  X(now_playing_indicator_highlighted, "now_playing_indicator_highlighted.png") \
  X(type_everything, "type_everything.png")                                     \
  X(type_everything_selected, "type_everything_selected.png")                   \
  X(device_online, "device_online.png")                                         \
  X(device_online_selected, "device_online_selected.png")                       \
  X(device_offline, "device_offline.png")                                       \
  X(device_offline_selected, "device_offline_selected.png")                     \
  X(sync_action, "sync_action.png")                                             \
  X(sync_action_selected, "sync_action_selected.png")                           \
  X(pc, "pc.png")                                                               \
  X(pc_selected, "pc_selected.png")                                             \
  X(mac, "mac.png")                                                             \
  X(mac_selected, "mac_selected.png")                                           \
  X(android, "android.png")                                                     \
  X(android_selected, "android_selected.png")                                   \
  X(ios, "ios.png")                                                             \
  X(ios_selected, "ios_selected.png")                                           \
  X(sync_status_bar_left, "sync_status_bar_left.png")                           \
  X(sync_status_bar_middle, "sync_status_bar_middle.png")                       \
  X(sync_status_bar_right, "sync_status_bar_right.png")                         \
  X(sync_status_fill_left, "sync_status_fill_left.png")                         \
  X(sync_status_fill_middle, "sync_status_fill_middle.png")                     \
  X(sync_status_fill_right, "sync_status_fill_right.png")                       \
  X(playlist_queue, "playlist_queue.png")                                       \
  X(playlist_queue_selected, "playlist_queue_selected.png")                     \
  X(smart_playlist, "smart_playlist.png")                                       \
  X(smart_playlist_selected, "smart_playlist_selected.png")                     \
  X(playlist, "playlist.png")                                                   \
  X(playlist_selected, "playlist_selected.png")                                 \
  X(sync_queue, "sync_queue.png")                                               \
  X(sync_queue_selected, "sync_queue_selected.png")                             \
  X(sync_smart_playlist, "sync_smart_playlist.png")                             \
  X(sync_smart_playlist_selected, "sync_smart_playlist_selected.png")           \
  X(sync_playlist, "sync_playlist.png")                                         \
  X(sync_playlist_selected, "sync_playlist_selected.png")                       \
  X(sync_checkbox_off, "sync_checkbox_off.png")                                 \
  X(sync_checkbox_on, "sync_checkbox_on.png")                                   \
  X(volume_0, "volume_0.png")                                                   \
  X(volume_1, "volume_1.png")                                                   \
  X(volume_2, "volume_2.png")                                                   \
  X(volume_3, "volume_3.png")                                                   \
  X(np_button_left, "np_button_left.png")                                       \
  X(np_button_mid, "np_button_mid.png")                                         \
  X(np_button_right, "np_button_right.png")                                     \
  X(np_button_left_active, "np_button_left_active.png")                         \
  X(np_button_mid_active, "np_button_mid_active.png")                           \
  X(np_button_right_active, "np_button_right_active.png")

class ResourcesStorage : public QObject {
  Q_OBJECT

 public:
  enum Image {
#define HV_RESOURCES_STORAGE_ENUM(accessor, file) k_##accessor,
    HV_RESOURCES_STORAGE_IMAGES(HV_RESOURCES_STORAGE_ENUM)
#undef HV_RESOURCES_STORAGE_ENUM
        kImageCount
  };

  // The one store; the first call builds it and loads every image.
  static ResourcesStorage* instance();

  // A store of its own, loaded from the current theme at once. The program
  // uses only instance(); this is for code that must not share its state.
  ResourcesStorage();

  // Reloads every image from the current theme's directory. An image that
  // fails to load keeps what it held (null the first time).
  void reload();

  // The stored image `image` and its file name.
  const QPixmap& pixmap(Image image) const { return pixmaps_[image]; }
  static QString fileName(Image image);

#define HV_RESOURCES_STORAGE_ACCESSOR(accessor, file) \
  const QPixmap& accessor() const { return pixmaps_[k_##accessor]; }
  HV_RESOURCES_STORAGE_IMAGES(HV_RESOURCES_STORAGE_ACCESSOR)
#undef HV_RESOURCES_STORAGE_ACCESSOR

 private:
  QPixmap pixmaps_[kImageCount];
};

#endif  // HARMOVANTA_QTDESKTOP_THEME_RESOURCES_STORAGE_H_
