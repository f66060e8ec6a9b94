// orm::noncopyable: base of the classes that own a SQLite handle.
#ifndef HARMOVANTA_CORE2_ORM_NONCOPYABLE_H_
#define HARMOVANTA_CORE2_ORM_NONCOPYABLE_H_

#include <boost/core/noncopyable.hpp>

namespace orm {

using noncopyable = boost::noncopyable;

}  // namespace orm

#endif  // HARMOVANTA_CORE2_ORM_NONCOPYABLE_H_
