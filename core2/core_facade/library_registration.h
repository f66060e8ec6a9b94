// post_library_registration: the start-up commands of a trusted device.
//
// A trusted start (core_facade::start) and the device-trust answer
// (on_login_challenge, account/device_login.h, which reaches this
// through the facade's account_listener) register the library with the web
// service by posting, for database `db_id`, the playlists upload, the
// missing artworks, the check for songs to upload (unless an import runs)
// and the content-hash recalculation. It spans the upload, artwork
// and import libraries, so it lives with the core facade above them.
//
// Threads: any thread; it only posts to the async queue.
#ifndef HARMOVANTA_CORE2_CORE_FACADE_LIBRARY_REGISTRATION_H_
#define HARMOVANTA_CORE2_CORE_FACADE_LIBRARY_REGISTRATION_H_

namespace core2 {

// Posts upload-playlists, get-missing-artworks, check-for-upload-songs
// (unless an import runs) and recalculate-hash for database `db_id`.
void post_library_registration(int db_id);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_CORE_FACADE_LIBRARY_REGISTRATION_H_
