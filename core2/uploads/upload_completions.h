// The completions of the upload requests: they hand each reply of the web
// service to the command that writes it into the library.
//
// The library registration (check_for_upload_songs_command,
// upload_playlists_command), an import and an edited song post their
// requests with these completions.
//
// Threads: the handlers run on the communication workers; they only post
// to the async queue and log.
#ifndef HARMOVANTA_CORE2_UPLOADS_UPLOAD_COMPLETIONS_H_
#define HARMOVANTA_CORE2_UPLOADS_UPLOAD_COMPLETIONS_H_

namespace core2 {

class json_response;
class json_error;

// Completion of the playlists upload: failures are logged.
void on_upload_playlists(json_response* response, json_error* error, bool& keep);
// Completion of every "upload_songs" request: the response is taken over
// by an upload_songs_command; failures are logged, and a batch that keeps
// failing (it is retried and holds the upload pass with its sync blocker)
// gets a line of its own.
void on_upload_songs(json_response* response, json_error* error, bool& keep);
// Completion of the empty request that closes an upload pass: its value is
// the pass's start-sync flag; posts the upload_songs_final_command.
void on_upload_songs_final(json_response* response, json_error* error, bool& keep);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UPLOADS_UPLOAD_COMPLETIONS_H_
