// Where the user's folders are, and how large the disk under a folder is.
//
// The program names folders by the shell folder ids of its Windows origin
// (CSIDL numbers); on Linux they resolve through the XDG base-directory and
// user-dirs conventions:
//   local application data (28): $XDG_DATA_HOME, else $HOME/.local/share,
//                                else the passwd home's .local/share
//   My Music (13):               XDG_MUSIC_DIR of user-dirs.dirs ($HOME
//                                expanded), else $HOME/Music when it exists
//
// Thread safety: all functions may be called from any thread, provided no
// thread changes the environment at the same time.
#ifndef HARMOVANTA_CORE2_UTILS_USER_FOLDERS_H_
#define HARMOVANTA_CORE2_UTILS_USER_FOLDERS_H_

#include <cstdint>

#include <boost/filesystem/path.hpp>

namespace core2 {

// Shell folder ids understood by get_special_folder_dir.
constexpr int csidl_my_music = 13;
constexpr int csidl_local_appdata = 28;

// Stores the local application-data folder in `out`. Always gives a
// location: without any home directory it falls back to the system's
// temporary folder.
void get_local_app_data_dir(boost::filesystem::path& out);

// Stores the folder with shell id `csidl` in `out`; leaves `out` unchanged when
// the folder cannot be resolved (or the id is not one we know).
void get_special_folder_dir(boost::filesystem::path& out, int csidl);

// Stores the user's music folder in `out`; leaves `out` unchanged when the
// user has none.
void get_my_music_folder(boost::filesystem::path& out);

// Total size in bytes of the volume that holds `folder`; 0 when the folder
// is missing or the query fails. Never throws.
std::uint64_t get_volume_capacity(const boost::filesystem::path& folder);

// Bytes available to the user on the volume that holds `folder`; 0 when the
// folder is missing or the query fails. Never throws.
std::uint64_t get_volume_available(const boost::filesystem::path& folder);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_UTILS_USER_FOLDERS_H_
