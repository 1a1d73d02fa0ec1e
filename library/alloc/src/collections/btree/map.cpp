/*
 * Formats the map's key-order error and the pairs its iterators list.
 */
#include "alloc/src/collections/btree/map.hpp"

namespace zelk::alloc::collections::btree::map {

core::fmt::Result fmt_display(const UnorderedKeyError&, core::fmt::Formatter& f) {
    return f.write_str(UnorderedKeyError::TEXT);
}

core::fmt::Result fmt_debug(const UnorderedKeyError&, core::fmt::Formatter& f) {
    return f.write_str("UnorderedKeyError");
}

// The pair holds type-erased references, so this one function serves every key and value type.
core::fmt::Result fmt_debug(const DebugPair& p, core::fmt::Formatter& f) {
    return f.debug_tuple_field2_finish("", p.key, p.value);
}

}  // namespace zelk::alloc::collections::btree::map
