// GoogleTest printers, so failed expectations show values as text rather than bytes.
#pragma once

#include <ostream>

#include "base/format.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "values/number.h"
#include "values/value_path.h"

namespace values {

inline void PrintTo(const Number& n, std::ostream* os) { *os << n.ToString(); }
inline void PrintTo(const DataType& t, std::ostream* os) { *os << base::Sprintf("%#v", t); }
inline void PrintTo(const DataValue& v, std::ostream* os) { *os << base::Sprintf("%#v", v); }
inline void PrintTo(const ValuePath& p, std::ostream* os) { *os << base::Sprintf("%#v", p); }

}  // namespace values
