// The archive's own template code, instantiated once for the program (as
// Boost's library does for its archives).
#include "utils/bounded_iarchive.h"

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>

namespace boost {
namespace archive {

template class detail::archive_serializer_map<core2::bounded_iarchive>;
template class basic_binary_iprimitive<core2::bounded_iarchive, std::istream::char_type,
                                       std::istream::traits_type>;
template class basic_binary_iarchive<core2::bounded_iarchive>;
template class binary_iarchive_impl<core2::bounded_iarchive, std::istream::char_type,
                                    std::istream::traits_type>;

}  // namespace archive
}  // namespace boost
