// The name this device goes by until the user names it: stored at the
// program's first start, and again when the user empties the device-name
// field of the sync panel.
//
// Threads: a constant.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_DEFAULT_DEVICE_NAME_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_DEFAULT_DEVICE_NAME_H_

inline constexpr char kDefaultDeviceName[] = "Linux Desktop";

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_DEFAULT_DEVICE_NAME_H_
