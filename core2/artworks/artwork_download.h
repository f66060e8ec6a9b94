// Fetching one candidate image into the artworks folder, as both artwork
// downloads do it (download_artwork_request.h, download_artwork_request2.h).
//
// A candidate is fetched with the HTTP client (its reply must be an
// "image/..." and is capped at the client's image limit), written under a
// temporary name beside its final one, tested with the core's image check
// (core_facade::is_valid_artwork) and only then renamed to its final name:
// an invalid image is deleted and never appears under an artwork name. A
// crash in between leaves a ".artwork-*.tmp" file that the start-up
// clean-up removes.
//
// The final name is 32 lowercase hexadecimal digits (a random UUID) plus
// the extension of the URL: the text from its last '.' when that is one to
// three letters or digits ("covers/1.jpg" gives ".jpg"; "cover.jpeg",
// "img?id=5" and "a.b/c" give none).
//
// Threads: any thread; distinct downloads never share a file name.
#ifndef HARMOVANTA_CORE2_ARTWORKS_ARTWORK_DOWNLOAD_H_
#define HARMOVANTA_CORE2_ARTWORKS_ARTWORK_DOWNLOAD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace core2 {

// The most candidate URLs one download tries (a reply may list any number).
constexpr std::size_t kMaxArtworkCandidates = 32;

// ".jpg" for ".../covers/123.jpg"; empty when the URL has no usable
// extension.
std::string artwork_url_extension(const std::string& url);

// A new artwork file path in `folder` for an image from `url`.
std::string new_artwork_path(const std::string& folder, const std::string& url);

// Fetches `url` (into `bytes`) and keeps it in `folder` as a valid image;
// true with its path in `path`. `who` begins the error lines, which name
// the URL and the reason (no image reply, zero bytes, write failure, not
// loadable).
bool download_artwork_candidate(const std::string& url, const std::string& folder, const char* who,
                                std::vector<std::uint8_t>& bytes, std::string& path);

}  // namespace core2

#endif  // HARMOVANTA_CORE2_ARTWORKS_ARTWORK_DOWNLOAD_H_
